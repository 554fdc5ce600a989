#include "shell/ajustes_proxy.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool escribirTodo(int fd, const std::string& texto) {
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        hecho += static_cast<std::size_t>(n);
    }
    return true;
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
    std::error_code ec;
    if (archivo.has_parent_path()) fs::create_directories(archivo.parent_path(), ec);
    std::string temporal = archivo.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporal.data(), O_CLOEXEC); // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && escribirTodo(fd, texto) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporal.c_str(), archivo.c_str()) != 0) {
        ::unlink(temporal.c_str());
        return false;
    }
    return true;
}

} // namespace brimharrow::AjustesProxy
