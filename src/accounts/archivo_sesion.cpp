#include "accounts/archivo_sesion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/archivos.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace brimharrow::ArchivoSesion {

namespace {

// The whole content of an owner-only regular file; none otherwise. An unsafe file is deleted.
std::optional<std::string> leerPrivado(const fs::path& archivo) {
    // Without blocking and without following a final link: a FIFO or a link put there must not
    // hang the accounts client or lead it to another file.
    int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        borrar(archivo);
        return std::nullopt;
    }
    std::string r;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Two cookies and an origin: anything larger is not a session file of ours.
        if (r.size() + static_cast<std::size_t>(n) > (64u << 10)) {
            ::close(fd);
            return std::nullopt;
        }
        r.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return r;
}

} // namespace

std::optional<Valores> leer(const fs::path& archivo, const std::string& origen) {
    auto texto = leerPrivado(archivo);
    if (!texto) return std::nullopt;
    json doc = json::parse(*texto, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    // Every member must have the right shape, not only ours: a file of another shape is not ours.
    for (const auto& [clave, miembro] : doc.items()) {
        if (!miembro.is_object()) return std::nullopt;
        for (const auto& [nombre, valor] : miembro.items())
            if (!valor.is_string()) return std::nullopt;
    }
    auto it = doc.find(origen);
    if (it == doc.end()) return std::nullopt;
    Valores r;
    for (const auto& [nombre, valor] : it->items())
        r[nombre] = valor.get<std::string>();
    return r;
}

void escribir(const fs::path& archivo, const std::string& origen, const Valores& valores) {
    std::string texto;
    try {
        json doc = json::object();
        doc[origen] = valores;
        texto = doc.dump(); // throws on text that is not UTF-8
    } catch (const json::exception&) {
        return;
    }
    (void)plataforma::escribirPropio(archivo, texto);
}

void borrar(const fs::path& archivo) {
    std::error_code ec;
    fs::remove(archivo, ec);
}

} // namespace brimharrow::ArchivoSesion
