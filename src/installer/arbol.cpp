/*
 * Walks, measures and deletes folder trees using calls relative to an open parent folder. The walk
 * and the removal both list a folder completely before acting on its names, then recurse with the
 * child's own descriptor, so each level keeps one folder open while those below are handled.
 * Errors do not stop the work on siblings: the first one is kept and the rest of the tree is still
 * processed. An item that vanishes meanwhile is not an error.
 */
#include "installer/arbol.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace brimharrow::arbol {

namespace {

std::error_code errorDe(int e) {
    return {e, std::generic_category()};
}

void anotar(std::error_code& ec, int e) {
    if (!ec) ec = errorDe(e);
}

plataforma::Carpeta abrirCarpeta(const plataforma::Carpeta& padre, const std::string& nombre) {
    return plataforma::Carpeta(
        ::openat(padre.fd(), nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> nombres(const plataforma::Carpeta& carpeta, std::error_code& ec) {
    std::vector<std::string> lista;
    // closedir also closes the descriptor given to fdopendir, so it gets a duplicate and the
    // caller's stays open. Duplicates share one read position, hence the rewind before reading.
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
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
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

void recorrerEn(const plataforma::Carpeta& carpeta, const fs::path& relativa,
                const std::function<void(const Elemento&)>& visitar, std::error_code& ec) {
    for (const auto& nombre : nombres(carpeta, ec)) {
        struct stat st {};
        if (::fstatat(carpeta.fd(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) anotar(ec, errno);
            continue;
        }
        const fs::path ruta = relativa / nombre;
        visitar(Elemento{ruta, carpeta, nombre, st});
        // Decided from the stat taken before the visit; if the visitor removed the folder, opening
        // it gives ENOENT and it is passed over.
        if (!S_ISDIR(st.st_mode)) continue;
        const auto hija = abrirCarpeta(carpeta, nombre);
        if (!hija) {
            if (errno != ENOENT) anotar(ec, errno);
            continue;
        }
        recorrerEn(hija, ruta, visitar, ec);
    }
}

} // namespace

void recorrer(const plataforma::Carpeta& padre, const std::string& nombre,
              const std::function<void(const Elemento&)>& visitar, std::error_code& ec) {
    const auto carpeta = abrirCarpeta(padre, nombre);
    if (!carpeta) {
        if (errno != ENOENT) anotar(ec, errno);
        return;
    }
    recorrerEn(carpeta, {}, visitar, ec);
}

std::int64_t tamano(const plataforma::Carpeta& padre, const std::string& nombre) {
    struct stat st {};
    if (::fstatat(padre.fd(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (S_ISREG(st.st_mode)) return st.st_size;
    std::int64_t total = 0;
    std::error_code ec;
    recorrer(
        padre, nombre,
        [&](const Elemento& e) {
            if (S_ISREG(e.st.st_mode)) total += e.st.st_size;
        },
        ec);
    return total;
}

std::error_code borrar(const plataforma::Carpeta& padre, const std::string& nombre) {
    if (::unlinkat(padre.fd(), nombre.c_str(), 0) == 0 || errno == ENOENT) return {};
    // Unlinking a folder fails with EISDIR or EPERM, depending on the system. A file refused with
    // EPERM also gets past this test, but then fails to open as a folder and that error is
    // returned.
    if (errno != EISDIR && errno != EPERM) return errorDe(errno);
    // A folder: its contents first, each folder entered without following links.
    std::error_code ec;
    {
        const auto carpeta = abrirCarpeta(padre, nombre);
        if (!carpeta) return errno == ENOENT ? std::error_code{} : errorDe(errno);
        for (const auto& hijo : nombres(carpeta, ec))
            if (auto e = borrar(carpeta, hijo); e && !ec) ec = e;
    }
    // If a child could not be removed, this fails too because the folder is not empty; anotar
    // keeps the child's error, which is the cause.
    if (::unlinkat(padre.fd(), nombre.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) anotar(ec, errno);
    return ec;
}

} // namespace brimharrow::arbol
