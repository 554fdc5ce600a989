#include "net/sumidero_archivo.hpp"

#include <unistd.h>

#include <cerrno>

#include "fallos/fallo.hpp"

namespace brimharrow {

SumideroArchivo::SumideroArchivo(int fd, std::string nombre) : fd_(fd), nombre_(std::move(nombre)) {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        throw Fallo::disco(nombre_ + ": " + descripcionError(errno));
}

void SumideroArchivo::escribir(const char* datos, std::size_t n) {
    for (std::size_t hecho = 0; hecho < n;) {
        const ssize_t w = ::write(fd_, datos + hecho, n - hecho);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw Fallo::disco(nombre_ + ": " + descripcionError(w < 0 ? errno : ENOSPC));
        hecho += static_cast<std::size_t>(w);
    }
}

} // namespace brimharrow
