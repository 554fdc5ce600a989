/*
 * Does file work inside the install folder relative to an open folder descriptor, so a path is not
 * walked again between check and use. carpetaDe opens the parent folder of a release path, and the
 * other calls then use only the last name of the path they get, which must therefore name an entry
 * of that same folder. sinEnlaces stands apart: it inspects paths and opens nothing.
 */
#include "installer/enlaces.hpp"

#include "fallos/fallo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace brimharrow {

// Checks from the top down because symlink_status looks at the last name only and would follow a
// link higher up. A missing name is no link, so a path that does not exist yet passes.
bool sinEnlaces(const fs::path& raiz, const fs::path& ruta) {
    fs::path p = raiz;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
    for (const auto& pieza : ruta.lexically_relative(raiz)) {
        if (pieza == ".") continue;
        p /= pieza;
        if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
    }
    return true;
}

namespace {

plataforma::Carpeta abrirCarpetaDe(const plataforma::Carpeta* abierta, const fs::path& raiz,
                                   const fs::path& app, std::string_view ruta) {
    const fs::path destino = (app / ruta).parent_path();
    fs::path relativa = destino.lexically_relative(raiz);
    std::error_code ec;
    plataforma::Carpeta carpeta;
    // With raiz /g, app /g/J and ruta C/M/x, relativa is J/C/M and is opened below raiz. An app
    // outside raiz gives a relativa that starts with "..", so app itself becomes the root.
    if (relativa.empty() || *relativa.begin() == "..")
        carpeta = plataforma::abrirDebajo(app, fs::path(ruta).parent_path(), true, ec);
    else if (abierta)
        carpeta = plataforma::abrirDebajo(*abierta, relativa, true, ec);
    else
        carpeta = plataforma::abrirDebajo(raiz, relativa, true, ec);
    if (ec) throw Fallo::disco(destino, ec);
    return carpeta;
}

} // namespace

plataforma::Carpeta carpetaDe(const fs::path& raiz, const fs::path& app, std::string_view ruta) {
    return abrirCarpetaDe(nullptr, raiz, app, ruta);
}

plataforma::Carpeta carpetaDe(const plataforma::Carpeta& abierta, const fs::path& raiz, const fs::path& app,
                              std::string_view ruta) {
    return abrirCarpetaDe(&abierta, raiz, app, ruta);
}

void despejar(const plataforma::Carpeta& carpeta, const fs::path& ruta) {
    const std::string nombre = ruta.filename().string();
    struct stat st {};
    // A missing name ends here too, and a regular file stays for the caller to replace.
    if (::fstatat(carpeta.fd(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode)) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(carpeta.fd(), nombre.c_str(), 0);
        return;
    }
    // A folder and what it holds, reached through the opened folder (its descriptor's entry in
    // /proc leads to that very folder, whatever its path has become); remove_all follows no link.
    std::error_code ec;
    fs::remove_all(fs::path("/proc/self/fd") / std::to_string(carpeta.fd()) / nombre, ec);
}

void borrarEn(const plataforma::Carpeta& carpeta, const fs::path& ruta) {
    ::unlinkat(carpeta.fd(), ruta.filename().c_str(), 0);
}

void permisosEn(const plataforma::Carpeta& carpeta, const fs::path& ruta, unsigned modo) {
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO without a writer from
    // hanging the run.
    const int fd =
        ::openat(carpeta.fd(), ruta.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Check and change use the same descriptor, so they concern the same file even if the name is
    // replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, static_cast<mode_t>(modo));
    ::close(fd);
}

void borrarDebajo(const fs::path& raiz, const fs::path& app, std::string_view ruta) {
    try {
        borrarEn(carpetaDe(raiz, app, ruta), ruta);
    } catch (const Fallo&) {
        // its folder is not reachable without a link: nothing of ours to remove there
    }
}

void ponerEnSuSitio(const plataforma::Carpeta& carpeta, const fs::path& de, const fs::path& a) {
    const std::string origen = de.filename().string(), destino = a.filename().string();
    if (::renameat(carpeta.fd(), origen.c_str(), carpeta.fd(), destino.c_str()) == 0) return;
    // errno is saved at once because later calls may overwrite it.
    int error = errno;
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) {
        // AT_REMOVEDIR removes only an empty folder. One with contents stays, and the error thrown
        // is then that of this removal.
        if (::unlinkat(carpeta.fd(), destino.c_str(), AT_REMOVEDIR) == 0 &&
            ::renameat(carpeta.fd(), origen.c_str(), carpeta.fd(), destino.c_str()) == 0)
            return;
        error = errno;
    }
    throw Fallo::disco(a, std::error_code(error, std::generic_category()));
}

} // namespace brimharrow
