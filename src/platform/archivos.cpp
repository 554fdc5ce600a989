/*
 * Reads whole files up to a size limit, replaces files atomically and pushes written data to disk.
 * The three public readers share one routine and differ in the starting folder, in whether a final
 * link is followed and in whether the error is reported. The writers open the parent folder and
 * leave the temporary file and the rename to escribirAtomicoEn.
 */
#include "platform/archivos.hpp"

#include "platform/debajo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fs = std::filesystem;

namespace brimharrow::plataforma {

namespace {

std::optional<std::string> leer(int carpeta, const fs::path& archivo, std::size_t limite, int banderas,
                                std::error_code* error) {
    auto fallar = [&](int e) -> std::optional<std::string> {
        if (error) *error = std::error_code(e, std::generic_category());
        return std::nullopt;
    };
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is then checked on
    // the descriptor, so a swap of the path cannot matter.
    const int fd = ::openat(carpeta, archivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | banderas);
    if (fd < 0) return fallar(errno);
    struct Cerrar {
        int fd;
        ~Cerrar() { ::close(fd); }
    } cerrar{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fallar(errno);
    if (!S_ISREG(st.st_mode)) return fallar(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // The limit is inclusive: with `limite` 10, a file of 10 bytes is read and one of 11 gives
    // EFBIG.
    if (static_cast<std::uint64_t>(st.st_size) > limite) return fallar(EFBIG);
    std::string s;
    s.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fallar(errno);
        if (n == 0) break;
        // The file may grow while it is read.
        if (s.size() + static_cast<std::size_t>(n) > limite) return fallar(EFBIG);
        s.append(buf, static_cast<std::size_t>(n));
    }
    if (error) error->clear();
    return s;
}

} // namespace

std::optional<std::string> leerArchivo(const fs::path& archivo, std::size_t limite) {
    return leer(AT_FDCWD, archivo, limite, 0, nullptr);
}

std::optional<std::string> leerEstado(const fs::path& archivo, std::size_t limite, std::error_code* error) {
    return leer(AT_FDCWD, archivo, limite, O_NOFOLLOW, error);
}

std::optional<std::string> leerEstadoEn(const Carpeta& carpeta, std::string_view nombre, std::size_t limite,
                                        std::error_code* error) {
    return leer(carpeta.fd(), std::string(nombre), limite, O_NOFOLLOW, error);
}

std::error_code escribirAtomico(const fs::path& archivo, const Contenido& contenido) {
    // A bare file name has no parent path, so "." stands for the current folder.
    const fs::path padre = archivo.has_parent_path() ? archivo.parent_path() : fs::path(".");
    const Carpeta carpeta(::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!carpeta) return {errno, std::generic_category()};
    return escribirAtomicoEn(carpeta, archivo.filename().string(), contenido);
}

std::error_code escribirAtomico(const fs::path& archivo, std::string_view contenido) {
    return escribirAtomico(archivo, [contenido](const Salida& salida) { salida(contenido); });
}

std::error_code escribirPropio(const fs::path& archivo, std::string_view contenido) {
    const fs::path padre = archivo.has_parent_path() ? archivo.parent_path() : fs::path(".");
    std::error_code ec;
    // `ec` is not looked at: if the folder is still missing, the open below fails and gives the
    // reason.
    fs::create_directories(padre, ec);
    const Carpeta carpeta(::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!carpeta) return {errno, std::generic_category()};
    return escribirAtomicoEn(
        carpeta, archivo.filename().string(), [contenido](const Salida& salida) { salida(contenido); },
        Lectores::dueno);
}

int archivoSinNombre(const fs::path& carpeta) {
    return ::open(carpeta.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Offset 0 with length 0 covers the file from its start to its end.
void empezarVolcado(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::error_code volcarVolumen(const fs::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    // The error is taken before close, which could overwrite errno.
    std::error_code e;
    if (::syncfs(fd) != 0) e = {errno, std::generic_category()};
    ::close(fd);
    return e;
}

} // namespace brimharrow::plataforma
