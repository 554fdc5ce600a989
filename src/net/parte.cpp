#include "net/parte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fallos/fallo.hpp"
#include "platform/archivos.hpp"
#include "platform/notas.hpp"

namespace brimharrow {

int abrirParte(const Parte& parte, int banderas) {
    banderas |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (parte.carpeta == AT_FDCWD) return ::open(parte.ruta.c_str(), banderas, 0666);
    return ::openat(parte.carpeta, parte.ruta.filename().c_str(), banderas, 0666);
}

namespace {

// Whether an existing file may be written in place: a regular file of the run's own user with no
// other name. A file with another link (a hard link to a file of the player's elsewhere) or of
// another user is not the run's to write through.
bool propia(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

} // namespace

int abrirParaEscribir(const Parte& parte, struct stat& st, bool& creada) {
    const std::filesystem::path& ruta = parte.ruta;
    // A new file is made in one step, and being new it can be nothing but a regular file of ours: it
    // needs no O_NONBLOCK. One that is already there (a link too) is opened as abrirParte opens it.
    constexpr int nueva = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const std::string nombre = parte.carpeta == AT_FDCWD ? ruta.string() : ruta.filename().string();
    int fd = ::openat(parte.carpeta, nombre.c_str(), nueva, 0666);
    creada = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = abrirParte(parte, O_RDWR | O_CREAT);
        // One that is not the run's own goes (its name only: the other names keep their bytes) and
        // is made anew.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !propia(st)) {
            ::close(fd);
            if (::unlinkat(parte.carpeta, nombre.c_str(), 0) != 0 && errno != ENOENT)
                throw Fallo::disco(ruta.string() + ": " + descripcionError(errno));
            fd = ::openat(parte.carpeta, nombre.c_str(), nueva, 0666);
            creada = fd >= 0;
        }
    }
    if (fd < 0) throw Fallo::disco(ruta.string() + ": " + descripcionError(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        throw Fallo::disco(ruta.string() + ": " +
                           (error ? descripcionError(error) : "no es un archivo normal"));
    }
    // Writes may block like any file's; only the open had to be safe.
    if (!creada) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::int64_t bytesConservados(const Parte& parte) {
    const int fd = abrirParte(parte, O_RDONLY);
    if (fd < 0) return 0;
    struct stat st {};
    std::int64_t r = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= parte.tamano &&
        plataforma::notaDe(fd) == parte.contenido)
        r = st.st_size;
    ::close(fd);
    return r;
}

void terminarParte(const Parte& parte) {
    const int fd = abrirParte(parte, O_RDONLY);
    if (fd < 0) return;
    plataforma::borrarNota(fd);
    plataforma::empezarVolcado(fd);
    ::close(fd);
}

} // namespace brimharrow
