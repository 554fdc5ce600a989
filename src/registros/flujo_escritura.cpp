// Encoders of the lists of every file (see flujo.hpp): entry by entry into one text, the bytes the
// records' compact encoding gives, written through nlohmann as the rest of the launcher writes JSON.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "registros/flujo.hpp"

namespace brimharrow::flujo {

using nlohmann::json;

namespace {

// One scalar as the compact encoding writes it (texts with invalid UTF-8 get U+FFFD).
void escribir(std::string& salida, const json& valor) {
    salida += valor.dump(-1, ' ', false, json::error_handler_t::replace);
}

void escribir(std::string& salida, const ArchivoMan& a) {
    salida += "{\"ruta\":";
    escribir(salida, json(a.ruta));
    salida += ",\"sha256\":";
    escribir(salida, json(a.sha256));
    salida += ",\"tamano\":";
    escribir(salida, json(a.tamano));
    salida += '}';
}

// Keys in their sorted order, as an object of the document tree lists them.
void escribir(std::string& salida, const Manifiesto& m) {
    salida += "{\"archivos\":[";
    for (std::size_t i = 0; i < m.archivos.size(); ++i) {
        if (i) salida += ',';
        escribir(salida, m.archivos[i]);
    }
    salida += ']';
    if (m.ejecutable) {
        salida += ",\"ejecutable\":";
        escribir(salida, *m.ejecutable);
    }
    salida += ",\"version\":";
    escribir(salida, json(m.version));
    salida += '}';
}

} // namespace

std::string texto(const Manifiesto& m) {
    std::string salida;
    salida.reserve(64 + m.archivos.size() * 160);
    escribir(salida, m);
    return salida;
}

std::string texto(std::string_view clave, const Manifiesto& m) {
    std::string salida;
    salida.reserve(96 + m.archivos.size() * 160);
    salida += "{\"clave\":";
    escribir(salida, json(clave));
    salida += ",\"manifiesto\":";
    escribir(salida, m);
    salida += '}';
    return salida;
}

std::string texto(const ManifiestoGuardado& g) {
    return texto(g.clave, g.manifiesto);
}

std::string texto(const Huellas& h) {
    std::string salida;
    salida.reserve(2 + h.size() * 160);
    salida += '{';
    bool primero = true;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const Huellas::Vista v = h[i];
        if (!primero) salida += ',';
        primero = false;
        escribir(salida, json(v.ruta()));
        salida += ":{\"h\":";
        escribir(salida, json(v.h()));
        salida += ",\"m\":";
        escribir(salida, json(v.m()));
        salida += ",\"t\":";
        escribir(salida, json(v.t()));
        salida += '}';
    }
    salida += '}';
    return salida;
}

} // namespace brimharrow::flujo
