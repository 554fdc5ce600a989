#include "installer/sobrantes.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "installer/arbol.hpp"
#include "installer/enlaces.hpp"
#include "installer/minusculas.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

bool terminaEn(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// app + a folder given as "a/b/" or "a/b", without the trailing separator so relative paths
// below it come out clean.
fs::path bajo(const fs::path& app, std::string carpeta) {
    while (!carpeta.empty() && carpeta.back() == '/')
        carpeta.pop_back();
    return app / carpeta;
}

// Visits every item below `base`, symlinks not followed. A folder that cannot be enumerated, or
// that is reached through a link below `raiz` (it is not the game's own), yields nothing, and so does
// whatever is mounted below `base` (not the game's either); an error midway ends the walk with what
// was seen.
template <class F> void recorrer(const fs::path& raiz, const fs::path& base, F&& visitar) {
    if (!sinEnlaces(raiz, base)) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator fin; !ec && it != fin; it.increment(ec)) {
        if (arbol::enOtroMontaje(base, it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        visitar(*it, it->path().lexically_relative(base).generic_string());
    }
}

} // namespace

std::vector<fs::path> Sobrantes::deCodigo() const {
    std::vector<fs::path> r;
    try {
        const fs::path app = carpeta_.app();
        const Juego& juego = carpeta_.juego();
        // The list's own paths in order: no copy of any.
        const OrdenDeRutas conocidas(lista_);
        for (const std::string& carpeta : juego.carpetasDeCodigo) {
            recorrer(app, app / carpeta, [&](const fs::directory_entry& e, const std::string& relativa) {
                std::error_code ec;
                // As the folder listing says (no look at each file): a link is an extra too.
                const bool enlace = e.is_symlink(ec);
                if (ec || (!enlace && e.is_directory(ec)) || ec) return;
                const std::string rel = carpeta + "/" + relativa;
                if (rel == juego.ejecutable || conocidas.contiene(rel)) return;
                r.push_back(e.path());
            });
        }
    } catch (...) {
    }
    return r;
}

std::vector<fs::path> Sobrantes::bundles() const {
    std::vector<fs::path> r;
    try {
        const fs::path app = carpeta_.app();
        const std::string& pieza = carpeta_.juego().contenidos;
        const std::string piezaBaja = minusculas(pieza);
        // Only paths with the content folders' piece (in any case) can be asked about: the others
        // are not kept, so the look costs no copy of every path.
        std::set<std::string> conocidas;
        std::map<std::string, int> cuentas;
        std::string baja;
        for (const auto& a : lista_) {
            baja.assign(a.ruta);
            minusculasEn(baja);
            if (baja.find(piezaBaja) == std::string::npos) continue;
            conocidas.insert(baja);
            if (!terminaEn(a.ruta, ".bundle")) continue;
            if (auto i = a.ruta.find(pieza); i != std::string::npos)
                cuentas[std::string(a.ruta.substr(0, i + pieza.size()))] += 1;
        }

        for (const auto& [carpeta, n] : cuentas) {
            const fs::path base = bajo(app, carpeta);
            std::error_code ec;
            if (!fs::is_directory(base, ec)) continue;

            int enDisco = 0;
            std::vector<fs::path> candidatos;
            recorrer(app, base,
                     [&, &carpeta = carpeta](const fs::directory_entry& e, const std::string& relativa) {
                         if (!terminaEn(relativa, ".bundle")) return;
                         enDisco += 1;
                         if (!conocidas.contains(minusculas(carpeta + relativa)))
                             candidatos.push_back(e.path());
                     });

            // Only a folder the release really owns (it ships a catalogue there) is cleaned, and
            // only when the disk does not hold far more bundles than the release lists: then it
            // is probably not the release's content folder at all.
            const std::string catalogo = carpeta + "catalog.";
            const bool conCatalogo = std::any_of(lista_.begin(), lista_.end(), [&](const ArchivoMan& a) {
                return a.ruta.starts_with(catalogo);
            });
            if (!conCatalogo || 2 * n < enDisco) continue;
            r.insert(r.end(), candidatos.begin(), candidatos.end());
        }
    } catch (...) {
    }
    return r;
}

void Sobrantes::borrar(const std::vector<fs::path>& archivos) const {
    const fs::path app = carpeta_.app();
    for (const auto& archivo : archivos)
        borrarDebajo(carpeta_.ruta(), app, archivo.lexically_relative(app).generic_string());
}

} // namespace brimharrow
