#include "net/sumidero_parte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "fallos/fallo.hpp"
#include "memoria/bufer_alineado.hpp"
#include "net/etapa_huella.hpp"
#include "net/peticion.hpp"
#include "net/red.hpp"
#include "platform/archivos.hpp"
#include "platform/notas.hpp"

namespace brimharrow {

namespace {
// Files from this size on start their flush to disk as soon as they are complete.
constexpr std::int64_t volcadoTemprano = 1 << 20;
} // namespace

SumideroParte::SumideroParte(Parte parte) : parte_(std::move(parte)) {
    struct stat st {};
    bool creada = false;
    fd_ = abrirParaEscribir(parte_, st, creada);
    if (st.st_size > 0 && st.st_size <= parte_.tamano && plataforma::notaDe(fd_) == parte_.contenido) {
        desde_ = st.st_size;
        anotada_ = true;
    } else if (creada) {
        // A new file has no note yet: it gets one before the first write that leaves it partial.
        // One that arrives whole in one write never needs it.
        porAnotar_ = true;
    } else {
        // Anything else it held is not this content: it starts again, recorded for what it will hold.
        // Without notes (a file system that keeps none) it is simply never continued.
        if (st.st_size != 0 && ::ftruncate(fd_, 0) != 0) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            fallar(error);
        }
        anotada_ = plataforma::anotar(fd_, parte_.contenido);
    }
    posicion_ = conservados_ = desde_;
}

SumideroParte::~SumideroParte() {
    if (fd_ < 0) return;
    // A partial file is kept only with its note: one that never got it (a write that was to make it
    // whole failed partway, or nothing came) can never be continued and would only take room. It goes
    // by its name while that is still this file; once concluded, its owner decides.
    if (!anotada_ && !concluida_) {
        struct stat mio {
        }, nombre{};
        const std::string n =
            parte_.carpeta == AT_FDCWD ? parte_.ruta.string() : parte_.ruta.filename().string();
        if (::fstat(fd_, &mio) == 0 &&
            ::fstatat(parte_.carpeta, n.c_str(), &nombre, AT_SYMLINK_NOFOLLOW) == 0 &&
            mio.st_dev == nombre.st_dev && mio.st_ino == nombre.st_ino)
            ::unlinkat(parte_.carpeta, n.c_str(), 0);
    }
    ::close(fd_);
}

void SumideroParte::fallar(int error) const {
    throw Fallo::disco(parte_.ruta.string() + ": " + descripcionError(error));
}

void SumideroParte::ajustar(Peticion& p) {
    p.tamano = parte_.tamano;
    if (p.nombre.empty()) p.nombre = parte_.nombre;
    if (desde_ > 0)
        p.rango = Rango{desde_, -1};
    else
        p.rango.reset();
}

bool SumideroParte::releer(const Lector& leer) {
    constexpr std::size_t trozo = 1u << 20;
    const BuferAlineado buffer = buferAlineado(trozo);
    for (std::int64_t leido = 0; leido < desde_;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(trozo, desde_ - leido));
        const ssize_t r = ::pread(fd_, buffer.get(), n, leido);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Not kept: emptied and recorded anew, as a file of other content would be.
            if (::ftruncate(fd_, 0) != 0) fallar(errno);
            anotada_ = plataforma::anotar(fd_, parte_.contenido);
            desde_ = posicion_ = conservados_ = 0;
            return false;
        }
        leer(buffer.get(), static_cast<std::size_t>(r));
        leido += r;
    }
    return true;
}

void SumideroParte::empezar(std::int64_t desde) {
    if (desde != 0 || posicion_ == 0) return;
    // The server sent the whole content instead of the rest: what was kept goes.
    if (::ftruncate(fd_, 0) != 0) fallar(errno);
    posicion_ = conservados_ = 0;
}

void SumideroParte::escribir(const char* datos, std::size_t n) {
    if (porAnotar_) {
        porAnotar_ = false;
        // Recorded before its first bytes whenever they do not make it whole: a partial file on disk
        // always says what it is part of, so a later run can continue it.
        if (posicion_ + static_cast<std::int64_t>(n) < parte_.tamano)
            anotada_ = plataforma::anotar(fd_, parte_.contenido);
    }
    for (std::size_t hecho = 0; hecho < n;) {
        const ssize_t w = ::pwrite(fd_, datos + hecho, n - hecho, posicion_ + static_cast<off_t>(hecho));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fallar(w < 0 ? errno : ENOSPC);
        hecho += static_cast<std::size_t>(w);
    }
    posicion_ += static_cast<std::int64_t>(n);
}

ParteBajada SumideroParte::concluir(const std::string& huella) {
    // The digest covers exactly the file: every byte it holds was written once, in order.
    struct stat s {};
    if (::fstat(fd_, &s) != 0) throw std::system_error(errno, std::generic_category(), parte_.ruta.string());
    if (s.st_size != posicion_) throw std::system_error(EIO, std::generic_category(), parte_.ruta.string());
    concluida_ = true;
    ParteBajada bajada{huella, conservados_, false, s};
    if (parte_.terminarVerificada && bajada.huella == parte_.contenido) {
        // Complete and verified: what it records is no longer needed, and the data of a large file
        // starts on its way to the disk, through the descriptor already open, so the flush before the
        // run vouches for its files finds little left. A small file's few pages wait for that flush:
        // one disk request per small file cost more than the whole flush of many of them at once.
        if (anotada_) plataforma::borrarNota(fd_);
        if (parte_.tamano >= volcadoTemprano) plataforma::empezarVolcado(fd_);
        bajada.terminada = true;
    }
    return bajada;
}

ParteBajada bajarParte(Red& red, Peticion peticion, const Parte& parte) {
    SumideroParte archivo(parte);
    EtapaHuella huella(archivo);
    red.pedir(std::move(peticion), huella);
    return archivo.concluir(huella.huella());
}

} // namespace brimharrow
