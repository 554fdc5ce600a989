#include "platform/cerrojo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brimharrow::plataforma {

std::optional<Cerrojo> Cerrojo::tomar(const std::filesystem::path& archivo, std::error_code& error) {
    error.clear();
    int fd = ::open(archivo.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            error = std::make_error_code(std::errc::resource_unavailable_try_again);
            ::close(fd);
            return std::nullopt;
        }
        break; // ENOLCK, EOPNOTSUPP: nothing to hold on this file system
    }
    return Cerrojo(fd);
}

Cerrojo::~Cerrojo() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace brimharrow::plataforma
