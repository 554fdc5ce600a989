#include "shell/ajustes_proxy.hpp"

#include <nlohmann/json.hpp>

#include "platform/archivos.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace brimharrow::AjustesProxy {

namespace {
constexpr std::size_t kLimite = 16 * 1024;

const char* nombreModo(ModoProxy m) {
    switch (m) {
    case ModoProxy::ninguno:
        return "ninguno";
    case ModoProxy::direccion:
        return "direccion";
    case ModoProxy::sistema:
        break;
    }
    return "sistema";
}

} // namespace

fs::path archivoJunto(const fs::path& preferencias) {
    return preferencias.parent_path() / "proxy.json";
}

std::optional<EleccionProxy> leer(const fs::path& archivo) {
    const auto texto = plataforma::leerEstado(archivo, kLimite);
    if (!texto) return std::nullopt;
    const json doc = json::parse(*texto, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    auto cadena = [&](const char* clave) {
        auto it = doc.find(clave);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string modo = cadena("modo");
    if (modo == "sistema") return EleccionProxy{ModoProxy::sistema, {}};
    if (modo == "ninguno") return EleccionProxy{ModoProxy::ninguno, {}};
    if (modo != "direccion") return std::nullopt;
    auto leido = leerProxy(cadena("url"));
    if (!leido.proxy) return std::nullopt;
    leido.proxy->usuario = cadena("usuario");
    leido.proxy->clave = cadena("clave");
    return EleccionProxy{ModoProxy::direccion, std::move(*leido.proxy)};
}

bool guardar(const fs::path& archivo, const EleccionProxy& e) {
    std::string texto;
    try {
        json doc{{"modo", nombreModo(e.modo)}};
        if (e.modo == ModoProxy::direccion) {
            doc["url"] = e.proxy.url;
            if (!e.proxy.usuario.empty()) {
                doc["usuario"] = e.proxy.usuario;
                doc["clave"] = e.proxy.clave;
            }
        }
        texto = doc.dump(); // throws on text that is not UTF-8
    } catch (const json::exception&) {
        return false;
    }
    return !plataforma::escribirPropio(archivo, texto);
}

} // namespace brimharrow::AjustesProxy
