/*
 * Writes the bytes it is handed at their own offsets in a file that stays open from construction
 * to destruction, and sets a request to the same stretch.
 */
#include "net/sumidero_tramo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fallos/fallo.hpp"
#include "net/peticion.hpp"

namespace brimharrow {

SumideroTramo::SumideroTramo(Parte parte, Tramo tramo) : parte_(std::move(parte)), tramo_(tramo) {
    // `hasta` is exclusive: for a size of 100, 0 to 100 passes and 100 to 100 throws.
    if (tramo.desde < 0 || tramo.hasta <= tramo.desde || tramo.hasta > parte_.tamano)
        throw Fallo::otro("tramo fuera del contenido en " + parte_.nombre);
    struct stat st {};
    bool creada = false;
    fd_ = abrirParaEscribir(parte_, st, creada);
    posicion_ = tramo.desde;
}

SumideroTramo::~SumideroTramo() {
    if (fd_ >= 0) ::close(fd_);
}

void SumideroTramo::ajustar(Peticion& p) {
    p.tamano = parte_.tamano;
    if (p.nombre.empty()) p.nombre = parte_.nombre;
    p.rango = Rango{tramo_.desde, tramo_.hasta};
}

void SumideroTramo::escribir(const char* datos, std::size_t n) {
    for (std::size_t hecho = 0; hecho < n;) {
        const ssize_t w = ::pwrite(fd_, datos + hecho, n - hecho, posicion_ + static_cast<off_t>(hecho));
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes is reported as ENOSPC, since retrying it could loop forever.
        if (w <= 0)
            throw Fallo::disco(parte_.ruta.string() + ": " + descripcionError(w < 0 ? errno : ENOSPC));
        hecho += static_cast<std::size_t>(w);
    }
    // Moves only once all `n` bytes are written.
    posicion_ += static_cast<std::int64_t>(n);
}

} // namespace brimharrow
