// Encoders of the lists of every file (see flujo.hpp): entry by entry, the bytes the records' compact
// encoding gives, written through nlohmann as the rest of the launcher writes JSON. Into one text, or
// handed out in pieces of about `pieza` bytes so that a list of a million entries is never held whole.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "registros/flujo.hpp"

namespace brimharrow::flujo {

using nlohmann::json;

namespace {

constexpr std::size_t pieza = 64u << 10;

// What is written so far; with a destination, handed over whenever a piece is full.
struct Bufer {
    std::string texto;
    const Salida* destino = nullptr;

    void entregarSiLleno() {
        if (destino && texto.size() >= pieza) entregar();
    }
    void entregar() {
        if (destino && !texto.empty()) (*destino)(texto);
        texto.clear();
    }
};

// One scalar as the compact encoding writes it (texts with invalid UTF-8 get U+FFFD).
void escribir(std::string& salida, const json& valor) {
    salida += valor.dump(-1, ' ', false, json::error_handler_t::replace);
}

void escribir(std::string& salida, const ArchivoMan& a) {
    salida += "{\"ruta\":";
    escribir(salida, json(a.ruta));
    salida += ",\"sha256\":";
    escribir(salida, json(a.sha256.texto()));
    salida += ",\"tamano\":";
    escribir(salida, json(a.tamano));
    salida += '}';
}

// Keys in their sorted order, as an object of the document tree lists them.
void escribir(Bufer& b, const Manifiesto& m) {
    b.texto += "{\"archivos\":[";
    for (std::size_t i = 0; i < m.archivos.size(); ++i) {
        if (i) b.texto += ',';
        escribir(b.texto, m.archivos[i]);
        b.entregarSiLleno();
    }
    b.texto += ']';
    if (m.ejecutable) {
        b.texto += ",\"ejecutable\":";
        escribir(b.texto, *m.ejecutable);
    }
    if (!m.indices.empty()) {
        b.texto += ",\"indices\":{";
        bool primero = true;
        for (const auto& [contenido, indice] : m.indices) {
            if (!primero) b.texto += ',';
            primero = false;
            escribir(b.texto, json(contenido));
            b.texto += ":{\"sha256\":";
            escribir(b.texto, json(indice.sha256.texto()));
            b.texto += ",\"tamano\":";
            escribir(b.texto, json(indice.tamano));
            b.texto += '}';
        }
        b.texto += '}';
    }
    b.texto += ",\"version\":";
    escribir(b.texto, json(m.version));
    b.texto += '}';
}

void escribir(Bufer& b, std::string_view clave, const Manifiesto& m) {
    b.texto += "{\"clave\":";
    escribir(b.texto, json(clave));
    b.texto += ",\"manifiesto\":";
    escribir(b, m);
    b.texto += '}';
}

void escribir(Bufer& b, const FuenteHuellas& fuente) {
    b.texto += '{';
    for (bool primera = true;; primera = false) {
        const auto e = fuente();
        if (!e) break;
        if (!primera) b.texto += ',';
        escribir(b.texto, json(e->ruta));
        b.texto += ":{\"h\":";
        escribir(b.texto, json(e->h->texto()));
        b.texto += ",\"m\":";
        escribir(b.texto, json(e->m));
        b.texto += ",\"t\":";
        escribir(b.texto, json(e->t));
        b.texto += '}';
        b.entregarSiLleno();
    }
    b.texto += '}';
}

// The entries of `h` in its order.
FuenteHuellas entradasDe(const Huellas& h) {
    return [&h, i = std::size_t{0}]() mutable -> std::optional<EntradaHuella> {
        if (i == h.size()) return std::nullopt;
        const Huellas::Vista v = h[i++];
        return EntradaHuella{v.ruta(), v.t(), v.m(), &v.digesto()};
    };
}

// The whole text at once, or in pieces to `destino`.
template <class... Valores> std::string entero(std::size_t reserva, const Valores&... valores) {
    Bufer b;
    b.texto.reserve(reserva);
    escribir(b, valores...);
    return std::move(b.texto);
}

template <class... Valores> void enPiezas(const Salida& destino, const Valores&... valores) {
    Bufer b{.destino = &destino};
    b.texto.reserve(pieza + 4096);
    escribir(b, valores...);
    b.entregar();
}

} // namespace

std::string texto(const Manifiesto& m) {
    return entero(64 + m.archivos.size() * 160, m);
}

std::string texto(std::string_view clave, const Manifiesto& m) {
    return entero(96 + m.archivos.size() * 160, clave, m);
}

std::string texto(const ManifiestoGuardado& g) {
    return texto(g.clave, g.manifiesto);
}

std::string texto(const Huellas& h) {
    return entero(2 + h.size() * 160, entradasDe(h));
}

void escribir(std::string_view clave, const Manifiesto& m, const Salida& destino) {
    enPiezas(destino, clave, m);
}

void escribir(const Huellas& h, const Salida& destino) {
    enPiezas(destino, entradasDe(h));
}

void escribir(const FuenteHuellas& fuente, const Salida& destino) {
    enPiezas(destino, fuente);
}

} // namespace brimharrow::flujo
