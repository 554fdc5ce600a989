/*
 * Walks, measures and deletes folder trees through open descriptors, reaching items by folder
 * descriptor plus name. The tree operations take the mount of the parent folder as reference, so
 * the starting name itself can prove to be a mount point. Measuring and the mount search are
 * callbacks over one walk that shows parents first; deletion has its own recursion because
 * contents must go before their folder. A folder's names are read in full before its items are
 * handled, so deleting never disturbs a listing in progress.
 */
#include "installer/arbol.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace brimharrow::arbol {

namespace {

std::error_code errorDe(int e) {
    return {e, std::generic_category()};
}

// Keeps the first error: if EACCES is already stored, a later EIO is dropped. An error the caller
// left in `ec` stays too.
void anotar(std::error_code& ec, int e) {
    if (!ec) ec = errorDe(e);
}

// The mount an item (`nombre` in `carpeta`, or the folder itself when `nombre` is empty) belongs to:
// its mount ID where the kernel gives one, its device otherwise. A bind mount of the same file system
// has the device of its parent but a mount ID of its own.
struct Montura {
    std::uint64_t id = 0;
    bool conId = false;
    dev_t dispositivo = 0;
    bool operator==(const Montura& o) const {
        // IDs decide only when both sides have one; comparing an ID with a missing one would tell
        // nothing, so the device decides then.
        return conId && o.conId ? id == o.id : dispositivo == o.dispositivo;
    }
};

std::optional<Montura> monturaDe(int carpeta, const std::string& nombre) {
    struct statx sx {};
    // An empty name makes statx describe the descriptor itself. A link is judged by where it lies,
    // and looking does not trigger an automount.
    const int banderas = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (nombre.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(carpeta, nombre.c_str(), banderas, STATX_MNT_ID, &sx) != 0) return std::nullopt;
    Montura m;
    // The mask tells whether the kernel really filled in the mount ID.
    m.conId = (sx.stx_mask & STATX_MNT_ID) != 0;
    m.id = sx.stx_mnt_id;
    m.dispositivo = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return m;
}

// Whether `nombre` in `carpeta` (whose mount is `suya`) is the top of another mount. An item gone
// meanwhile is not.
bool esMontaje(const plataforma::Carpeta& carpeta, const Montura& suya, const std::string& nombre) {
    const auto m = monturaDe(carpeta.fd(), nombre);
    return m && !(*m == suya);
}

plataforma::Carpeta abrirCarpeta(const plataforma::Carpeta& padre, const std::string& nombre) {
    return plataforma::Carpeta(
        ::openat(padre.fd(), nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> nombres(const plataforma::Carpeta& carpeta, std::error_code& ec) {
    std::vector<std::string> lista;
    // closedir closes the descriptor given to fdopendir, so a duplicate keeps the caller's folder
    // open. Both share one read position, hence the rewind before reading.
    const int copia = ::fcntl(carpeta.fd(), F_DUPFD_CLOEXEC, 0);
    if (copia < 0) {
        anotar(ec, errno);
        return lista;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copia), ::closedir);
    if (!dir) {
        anotar(ec, errno);
        ::close(copia);
        return lista;
    }
    ::rewinddir(dir.get());
    // readdir returns null at the end and on failure alike; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") lista.emplace_back(n);
        errno = 0;
    }
    if (errno != 0) anotar(ec, errno);
    return lista;
}

void recorrerEn(const plataforma::Carpeta& carpeta, const Montura& suya, const fs::path& relativa,
                const std::function<void(const Elemento&)>& visitar, std::error_code& ec) {
    for (const auto& nombre : nombres(carpeta, ec)) {
        struct stat st {};
        if (::fstatat(carpeta.fd(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An item deleted between the listing and this look is simply skipped.
            if (errno != ENOENT) anotar(ec, errno);
            continue;
        }
        const fs::path ruta = relativa / nombre;
        const bool montaje = esMontaje(carpeta, suya, nombre);
        visitar(Elemento{ruta, carpeta, nombre, st, montaje});
        if (!S_ISDIR(st.st_mode) || montaje) continue;
        const auto hija = abrirCarpeta(carpeta, nombre);
        if (!hija) {
            if (errno != ENOENT) anotar(ec, errno);
            continue;
        }
        recorrerEn(hija, suya, ruta, visitar, ec);
    }
}

} // namespace

void recorrer(const plataforma::Carpeta& padre, const std::string& nombre,
              const std::function<void(const Elemento&)>& visitar, std::error_code& ec) {
    // The empty name asks for the mount of `padre` itself.
    const auto suya = monturaDe(padre.fd(), {});
    if (!suya) {
        anotar(ec, errno);
        return;
    }
    if (esMontaje(padre, *suya, nombre)) return;
    const auto carpeta = abrirCarpeta(padre, nombre);
    if (!carpeta) {
        if (errno != ENOENT) anotar(ec, errno);
        return;
    }
    recorrerEn(carpeta, *suya, {}, visitar, ec);
}

std::int64_t tamano(const plataforma::Carpeta& padre, const std::string& nombre) {
    struct stat st {};
    if (::fstatat(padre.fd(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    // The walk only opens folders, so a lone file is counted here, or as 0 when it is itself a
    // mount point.
    if (S_ISREG(st.st_mode)) return montajeDentro(padre, nombre) ? 0 : st.st_size;
    std::int64_t total = 0;
    std::error_code ec;
    recorrer(
        padre, nombre,
        [&](const Elemento& e) {
            if (S_ISREG(e.st.st_mode) && !e.montaje) total += e.st.st_size;
        },
        ec);
    return total;
}

namespace {

std::error_code borrarEn(const plataforma::Carpeta& padre, const Montura& suya, const std::string& nombre) {
    // Another mount is not the tree's: what it holds stays, and so does the mount point.
    if (esMontaje(padre, suya, nombre)) return errorDe(EBUSY);
    // Tried as a file first. A folder answers EISDIR or EPERM; a file refused with EPERM then
    // fails to open as a folder, and that error is returned.
    if (::unlinkat(padre.fd(), nombre.c_str(), 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR && errno != EPERM) return errorDe(errno);
    // A folder: its contents first, each folder entered without following links.
    std::error_code ec;
    {
        const auto carpeta = abrirCarpeta(padre, nombre);
        if (!carpeta) return errno == ENOENT ? std::error_code{} : errorDe(errno);
        for (const auto& hijo : nombres(carpeta, ec))
            if (auto e = borrarEn(carpeta, suya, hijo); e && !ec) ec = e;
    }
    // The folder's descriptor is closed by now. If a mounted child stayed, this fails with
    // ENOTEMPTY, but the child's earlier EBUSY is what gets returned.
    if (::unlinkat(padre.fd(), nombre.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) anotar(ec, errno);
    return ec;
}

} // namespace

std::error_code borrar(const plataforma::Carpeta& padre, const std::string& nombre) {
    const auto suya = monturaDe(padre.fd(), {});
    if (!suya) return errorDe(errno);
    return borrarEn(padre, *suya, nombre);
}

std::optional<fs::path> montajeDentro(const plataforma::Carpeta& padre, const std::string& nombre) {
    const auto suya = monturaDe(padre.fd(), {});
    if (!suya) return std::nullopt;
    // Checked here because the walk returns without visiting anything when its top is a mount.
    if (esMontaje(padre, *suya, nombre)) return fs::path(nombre);
    std::optional<fs::path> hallado;
    std::error_code ec;
    recorrer(
        padre, nombre,
        [&](const Elemento& e) {
            // The walk runs to its end, but only the first hit is kept: `a/b` found under `juego`
            // gives `juego/a/b`.
            if (e.montaje && !hallado) hallado = fs::path(nombre) / e.relativa;
        },
        ec);
    return hallado;
}

bool enOtroMontaje(const fs::path& base, const fs::path& ruta) {
    const auto a = monturaDe(AT_FDCWD, base.string());
    const auto b = monturaDe(AT_FDCWD, ruta.string());
    return a && b && !(*a == *b);
}

} // namespace brimharrow::arbol
