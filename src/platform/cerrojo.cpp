#include "platform/cerrojo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brimharrow::plataforma {

namespace {

// flock without waiting: 0 when taken, EWOULDBLOCK when another holds it, another errno when the file
// system keeps no locks.
int bloquear(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

} // namespace

std::optional<Cerrojo> Cerrojo::tomar(const std::filesystem::path& archivo, std::error_code& error) {
    error.clear();
    const std::filesystem::path padre = archivo.has_parent_path() ? archivo.parent_path() : ".";
    const int carpeta = ::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (carpeta < 0) {
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    if (bloquear(carpeta) == EWOULDBLOCK) {
        ::close(carpeta);
        error = std::make_error_code(std::errc::resource_unavailable_try_again);
        return std::nullopt;
    }
    for (int vez = 0; vez < 10; ++vez) {
        int fd = ::open(archivo.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            error.assign(errno, std::generic_category());
            ::close(carpeta);
            return std::nullopt;
        }
        const int e = bloquear(fd);
        if (e == EWOULDBLOCK) {
            error = std::make_error_code(std::errc::resource_unavailable_try_again);
            ::close(fd);
            ::close(carpeta);
            return std::nullopt;
        }
        const bool sinCerrojos = e != 0; // ENOLCK, EOPNOTSUPP: nothing to hold on this file system
        // The lock is on the file that was opened: if another run removed or replaced the file at the
        // path meanwhile, a third could lock the new one while this holds the old. Held only when the
        // path still names the locked file.
        struct stat abierto {
        }, enLaRuta{};
        if (sinCerrojos || (::fstat(fd, &abierto) == 0 && ::lstat(archivo.c_str(), &enLaRuta) == 0 &&
                            abierto.st_dev == enLaRuta.st_dev && abierto.st_ino == enLaRuta.st_ino))
            return Cerrojo(fd, carpeta);
        ::close(fd);
    }
    ::close(carpeta);
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return std::nullopt;
}

Cerrojo::~Cerrojo() {
    if (fd_ >= 0) ::close(fd_);
    if (carpeta_ >= 0) ::close(carpeta_);
}

} // namespace brimharrow::plataforma
