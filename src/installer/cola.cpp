#include "installer/cola.hpp"

#include <algorithm>
#include <system_error>

#include "fallos/fallo.hpp"
#include "registros/huella.hpp"

namespace brimharrow {

Entradas direccionesDe(const ListaArchivos& lista) {
    Entradas r;
    r.reserve(lista.size());
    for (const auto& a : lista)
        r.push_back(&a);
    return r;
}

Entradas porDireccion(Entradas entradas) {
    std::sort(entradas.begin(), entradas.end(), std::less<>());
    return entradas;
}

const ArchivoMan* Cola::siguiente() {
    std::lock_guard l(c);
    // `i` stops at q.size(), so further calls after the end keep getting null.
    if (i >= q.size()) return nullptr;
    return q[i++];
}

std::optional<std::string> Memo::huella(const std::filesystem::path& archivo) {
    const std::string clave = archivo.string();
    {
        std::lock_guard l(c);
        if (auto it = m.find(clave); it != m.end()) return it->second;
    }
    // Hashed outside the lock: two tasks may hash the same file at once, both store the same value.
    std::string digest;
    try {
        digest = huellaArchivo(archivo);
    } catch (const std::system_error&) {
        return std::nullopt; // unreadable now; a later call tries again
    } catch (const Fallo&) {
        return std::nullopt;
    }
    std::lock_guard l(c);
    m[clave] = digest;
    return digest;
}

void ordenarPorTamano(Entradas& lista) {
    std::stable_sort(lista.begin(), lista.end(),
                     [](const ArchivoMan* a, const ArchivoMan* b) { return a->tamano > b->tamano; });
}

// With `nombre` "b", {a1, b1, a2, b2} becomes {b1, b2, a1, a2}; an empty `nombre` is found in
// every path, so nothing moves.
void ordenarCandidatos(std::vector<std::string>& rutas, const std::string& nombre) {
    std::stable_partition(rutas.begin(), rutas.end(),
                          [&](const std::string& r) { return r.find(nombre) != std::string::npos; });
}

} // namespace brimharrow
