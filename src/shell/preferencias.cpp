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

nlohmann::json objeto(const fs::path& archivo) {
    auto bytes = plataforma::leerEstado(archivo, tamanoMaximo);
    if (!bytes) return nlohmann::json::object();
    auto j = nlohmann::json::parse(*bytes, nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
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
    std::string texto;
    try {
        texto = j.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return false; // a value that is not UTF-8 cannot be stored as JSON
    }
    std::error_code ec;
    fs::create_directories(archivo_.parent_path(), ec);
    return !plataforma::escribirAtomico(archivo_, texto);
}

std::string idiomaDe(const std::vector<std::string>& preferidos) {
    if (preferidos.empty()) return "es";
    return preferidos.front().rfind("es", 0) == 0 ? "es" : "en";
}

} // namespace brimharrow
