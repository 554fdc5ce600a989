#include "platform/debajo.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <random>
#include <string>

namespace fs = std::filesystem;

namespace brimharrow::plataforma {

namespace {

std::error_code errorDe(int e) {
    return {e, std::generic_category()};
}

// The next folder below `padre`, never through a link (O_NOFOLLOW makes a final link ELOOP).
int abrirHija(int padre, const std::string& nombre, bool crear) {
    constexpr int banderas = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(padre, nombre.c_str(), banderas);
    if (fd < 0 && errno == ENOENT && crear) {
        if (::mkdirat(padre, nombre.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        fd = ::openat(padre, nombre.c_str(), banderas);
    }
    // A link opened with O_NOFOLLOW | O_DIRECTORY says ENOTDIR; say what it is.
    struct stat st {};
    if (fd < 0 && errno == ENOTDIR && ::fstatat(padre, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        errno = ELOOP;
    return fd;
}

// The whole relative path below `padre` in one call, the kernel refusing any symbolic link on the
// way (the last component included) and any step out of `padre`. -1 when it cannot: a missing
// component, a link, a kernel without openat2, anything else; the caller then goes one component at
// a time, which makes what is missing and says precisely what stood in the way.
int abrirDeUnaVez(int padre, const std::string& ruta) {
#ifdef SYS_openat2
    open_how como{};
    como.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    como.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    // EAGAIN (a rename raced the lookup) is one more reason to go the slow way, never a loop.
    return static_cast<int>(::syscall(SYS_openat2, padre, ruta.c_str(), &como, sizeof como));
#else
    (void)padre;
    (void)ruta;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

Carpeta& Carpeta::operator=(Carpeta&& otra) noexcept {
    if (this != &otra) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(otra.fd_, -1);
    }
    return *this;
}

Carpeta::~Carpeta() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// `ruta`'s components joined by '/', "." and empty ones left out; `sube`: one of them is "..".
std::string unida(const fs::path& ruta, bool& sube) {
    std::string relativa;
    sube = false;
    for (const auto& pieza : ruta) {
        const std::string nombre = pieza.string();
        if (nombre.empty() || nombre == ".") continue;
        sube = sube || nombre == "..";
        if (!relativa.empty()) relativa += '/';
        relativa += nombre;
    }
    return relativa;
}

// Below the open folder `raiz`, for a path with at least one component.
Carpeta abrirComponentes(const Carpeta& raiz, const fs::path& ruta, const std::string& relativa, bool sube,
                         bool crear, std::error_code& ec) {
    // The usual case, a folder that is there and real all the way down, costs one call; a path with
    // a ".." is refused below as it always was.
    if (!sube)
        if (Carpeta directa(abrirDeUnaVez(raiz.fd(), relativa)); directa) return directa;
    Carpeta actual;
    for (const auto& pieza : ruta) {
        const std::string nombre = pieza.string();
        if (nombre.empty() || nombre == ".") continue;
        if (nombre == "..") {
            ec = errorDe(EINVAL);
            return {};
        }
        Carpeta siguiente(abrirHija(actual ? actual.fd() : raiz.fd(), nombre, crear));
        if (!siguiente) {
            ec = errorDe(errno);
            return {};
        }
        actual = std::move(siguiente);
    }
    return actual;
}

} // namespace

Carpeta abrirDebajo(const fs::path& raiz, const fs::path& ruta, bool crear, std::error_code& ec) {
    ec.clear();
    if (ruta.is_absolute()) {
        ec = errorDe(EINVAL);
        return {};
    }
    Carpeta actual(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!actual && errno == ENOENT && crear) {
        fs::create_directories(raiz, ec);
        if (ec) return {};
        actual = Carpeta(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!actual) {
        ec = errorDe(errno);
        return {};
    }
    bool sube = false;
    const std::string relativa = unida(ruta, sube);
    if (relativa.empty()) return actual;
    return abrirComponentes(actual, ruta, relativa, sube, crear, ec);
}

Carpeta abrirDebajo(const Carpeta& raiz, const fs::path& ruta, bool crear, std::error_code& ec) {
    ec.clear();
    if (ruta.is_absolute()) {
        ec = errorDe(EINVAL);
        return {};
    }
    bool sube = false;
    const std::string relativa = unida(ruta, sube);
    if (relativa.empty()) {
        Carpeta misma(::fcntl(raiz.fd(), F_DUPFD_CLOEXEC, 0));
        if (!misma) ec = errorDe(errno);
        return misma;
    }
    return abrirComponentes(raiz, ruta, relativa, sube, crear, ec);
}

bool sinEnlacesDebajo(const fs::path& raiz, const fs::path& ruta) {
    std::error_code ec;
    const Carpeta carpeta = abrirDebajo(raiz, ruta.parent_path(), false, ec);
    if (ec) return ec.value() != ELOOP && ec.value() != ENOTDIR && ec.value() != EINVAL;
    struct stat st {};
    const std::string ultimo = ruta.filename().string();
    if (ultimo.empty()) return true;
    if (::fstatat(carpeta.fd(), ultimo.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return !S_ISLNK(st.st_mode);
}

std::error_code escribirAtomicoEn(const Carpeta& carpeta, std::string_view nombre,
                                  const Contenido& contenido) {
    return escribirAtomicoEn(carpeta, nombre, contenido, Lectores::todos);
}

std::error_code escribirAtomicoEn(const Carpeta& carpeta, std::string_view nombre, const Contenido& contenido,
                                  Lectores lectores) {
    const mode_t modo = lectores == Lectores::dueno ? 0600 : 0644;
    const std::string destino(nombre);
    std::string temporal;
    int fd = -1;
    std::random_device azar;
    for (int intento = 0; fd < 0 && intento < 16; ++intento) {
        temporal = "." + destino + "." + std::to_string(azar() % 1000000000u) + ".tmp";
        fd = ::openat(carpeta.fd(), temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      modo);
        if (fd < 0 && errno != EEXIST) return errorDe(errno);
    }
    if (fd < 0) return errorDe(EEXIST);
    auto fallar = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(carpeta.fd(), temporal.c_str(), 0);
        return errorDe(e);
    };
    // The first write error is kept; what comes after it is dropped.
    int error = 0;
    const Salida escribirPieza = [&](std::string_view pieza) {
        for (std::size_t hecho = 0; error == 0 && hecho < pieza.size();) {
            const ssize_t n = ::write(fd, pieza.data() + hecho, pieza.size() - hecho);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                error = errno;
            else
                hecho += static_cast<std::size_t>(n);
        }
    };
    try {
        contenido(escribirPieza);
    } catch (...) {
        (void)fallar(0);
        throw;
    }
    if (error != 0) return fallar(error);
    // Settings and state files are ordinary user files, whatever the umask left.
    if (::fchmod(fd, modo) != 0 || ::fsync(fd) != 0) return fallar(errno);
    const int cerrado = ::close(fd);
    fd = -1;
    if (cerrado != 0) return fallar(errno);
    if (::renameat(carpeta.fd(), temporal.c_str(), carpeta.fd(), destino.c_str()) != 0) return fallar(errno);
    return {};
}

std::error_code escribirAtomicoEn(const Carpeta& carpeta, std::string_view nombre,
                                  std::string_view contenido) {
    return escribirAtomicoEn(carpeta, nombre, [contenido](const Salida& salida) { salida(contenido); });
}

} // namespace brimharrow::plataforma
