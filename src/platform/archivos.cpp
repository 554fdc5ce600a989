#include "platform/archivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace brimharrow::plataforma {

std::optional<std::string> leerArchivo(const fs::path& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    if (!f) return std::nullopt;
    // A read error (a folder opens fine, then EISDIR) makes the file buffer throw.
    try {
        std::string s{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        if (f.bad()) return std::nullopt;
        return s;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

std::error_code escribirAtomico(const fs::path& archivo, std::string_view contenido) {
    std::string temporal = archivo.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(temporal.data());
    if (fd < 0) return {errno, std::generic_category()};
    auto fallar = [&](int e) {
        ::close(fd);
        ::unlink(temporal.c_str());
        return std::error_code(e, std::generic_category());
    };
    for (std::size_t hecho = 0; hecho < contenido.size();) {
        ssize_t n = ::write(fd, contenido.data() + hecho, contenido.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fallar(errno);
        hecho += static_cast<std::size_t>(n);
    }
    // mkstemp makes 0600 files; settings and state files are ordinary user files.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fallar(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temporal.c_str());
        return {e, std::generic_category()};
    }
    if (::rename(temporal.c_str(), archivo.c_str()) != 0) {
        int e = errno;
        ::unlink(temporal.c_str());
        return {e, std::generic_category()};
    }
    return {};
}

} // namespace brimharrow::plataforma
