#include "shell/preferencias.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Three short strings and whatever another tool added; anything bigger is not ours.
constexpr std::size_t tamanoMaximo = 64 * 1024;
// How deep another tool's values may nest and still be kept: deeper ones are dropped when read.
constexpr int profundidadMaxima = 8;

nlohmann::json objeto(const fs::path& archivo) {
    auto bytes = plataforma::leerEstado(archivo, tamanoMaximo);
    if (!bytes) return nlohmann::json::object();
    const auto acotar = [](int profundidad, nlohmann::json::parse_event_t evento, nlohmann::json&) {
        using E = nlohmann::json::parse_event_t;
        return (evento != E::object_start && evento != E::array_start) || profundidad <= profundidadMaxima;
    };
    auto j = nlohmann::json::parse(*bytes, acotar, false);
    return j.is_object() ? j : nlohmann::json::object();
}

// One key per line, each value on its own line as compact JSON: the text is never much larger than
// what was read, however the values nest. Throws nlohmann::json::exception for text that is not UTF-8.
std::string texto(const nlohmann::json& j) {
    std::string r = "{";
    for (auto it = j.begin(); it != j.end(); ++it) {
        r += it == j.begin() ? "\n  " : ",\n  ";
        r += nlohmann::json(it.key()).dump() + ": " + it.value().dump();
    }
    return r + (j.empty() ? "}\n" : "\n}\n");
}

} // namespace

fs::path Preferencias::archivoDelUsuario() {
    return plataforma::carpetaConfiguracion() / "Brimharrow Lanzador" / "preferencias.json";
}

std::optional<std::string> Preferencias::leer(std::string_view clave) const {
    const auto j = objeto(archivo_);
    auto it = j.find(clave);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool Preferencias::poner(std::string_view clave, std::string_view valor) const {
    auto j = objeto(archivo_);
    j[std::string(clave)] = std::string(valor);
    std::string nuevo;
    try {
        nuevo = texto(j);
        // Past the size it would be read back at, other tools' values go before ours do.
        if (nuevo.size() > tamanoMaximo) {
            nlohmann::json nuestras = nlohmann::json::object();
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.value().is_string()) nuestras[it.key()] = it.value();
            nuevo = texto(nuestras);
            if (nuevo.size() > tamanoMaximo) return false;
        }
    } catch (const nlohmann::json::exception&) {
        return false; // a value that is not UTF-8 cannot be stored as JSON
    }
    std::error_code ec;
    fs::create_directories(archivo_.parent_path(), ec);
    return !plataforma::escribirAtomico(archivo_, nuevo);
}

std::string idiomaDe(const std::vector<std::string>& preferidos) {
    if (preferidos.empty()) return "es";
    return preferidos.front().rfind("es", 0) == 0 ? "es" : "en";
}

} // namespace brimharrow
