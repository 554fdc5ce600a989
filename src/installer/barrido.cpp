#include "installer/barrido.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "platform/debajo.hpp"

namespace brimharrow {

EstadoArchivo estadoDe(const struct stat& st) {
    return EstadoArchivo{static_cast<std::int64_t>(st.st_size),
                         static_cast<double>(st.st_mtim.tv_sec) +
                             static_cast<double>(st.st_mtim.tv_nsec) / 1e9,
                         static_cast<unsigned>(st.st_mode & 07777)};
}

namespace {

constexpr double toleranciaMtime = 0.001; // strictly less than this counts as the same time

// The segments of a relative path, one at a time, without copying.
class Segmentos {
  public:
    explicit Segmentos(std::string_view ruta) : resto_(ruta) {}
    // The next segment; false at the end.
    bool siguiente(std::string_view& pieza) {
        if (fin_) return false;
        const auto barra = resto_.find('/');
        pieza = resto_.substr(0, barra);
        if (barra == std::string_view::npos) {
            fin_ = true;
        } else {
            resto_.remove_prefix(barra + 1);
        }
        return true;
    }
    bool ultimo() const { return fin_; }

  private:
    std::string_view resto_;
    bool fin_ = false;
};

bool segmentoValido(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.size() < 256;
}

// A folder on the current path: open, or dead (missing, not a folder, a link) with nothing below.
struct Nivel {
    std::string_view nombre;
    plataforma::Carpeta carpeta;
};

class Barredor {
  public:
    Barredor(bool quitar, Barrido& r) : quitar_(quitar), r_(r) {}

    // What stands at `nombre` in the open folder `fd`, one fstatat; a link is removed or reported.
    std::optional<struct stat> mirar(int fd, std::string_view nombre) {
        if (!segmentoValido(nombre)) return std::nullopt;
        nombre_.assign(nombre);
        struct stat st {};
        if (::fstatat(fd, nombre_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            r_.enlaces = true;
            if (quitar_) ::unlinkat(fd, nombre_.c_str(), 0);
            return std::nullopt;
        }
        return st;
    }

    // The folder `nombre` of `fd`, opened when it is one; an invalid one otherwise.
    plataforma::Carpeta entrar(int fd, std::string_view nombre) {
        const auto st = mirar(fd, nombre);
        if (!st || !S_ISDIR(st->st_mode)) return plataforma::Carpeta(-1);
        return plataforma::Carpeta(
            ::openat(fd, nombre_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

  private:
    bool quitar_;
    Barrido& r_;
    std::string nombre_; // reused: no allocation per name
};

} // namespace

namespace {

// `rutas(i)`: the i-th of `n` paths.
template <class Rutas>
Barrido barrerRutas(const std::filesystem::path& raiz, std::string_view base, std::size_t n,
                    const Rutas& rutas, bool quitar) {
    Barrido r;
    r.archivos.resize(n);
    Barredor barredor(quitar, r);

    plataforma::Carpeta arriba(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!arriba) return r;
    if (!base.empty()) {
        Segmentos s(base);
        for (std::string_view pieza; s.siguiente(pieza);) {
            arriba = barredor.entrar(arriba.fd(), pieza);
            if (!arriba) return r;
        }
    }

    // In path order, paths that share folders come together: each folder is looked at and opened
    // once, while the paths below it are visited.
    std::vector<std::uint32_t> orden(n);
    std::iota(orden.begin(), orden.end(), 0u);
    const auto menor = [&](std::uint32_t a, std::uint32_t b) { return rutas(a) < rutas(b); };
    // A manifest lists its paths in order but for a few added at the end: the ordered part is kept,
    // the rest sorted and merged in, in linear time for such a list.
    const auto corte = std::is_sorted_until(orden.begin(), orden.end(), menor);
    std::sort(corte, orden.end(), menor);
    std::inplace_merge(orden.begin(), corte, orden.end(), menor);

    std::vector<Nivel> pila;
    for (const std::uint32_t i : orden) {
        Segmentos s(rutas(i));
        std::size_t nivel = 0;
        std::string_view pieza;
        bool muerta = false;
        while (s.siguiente(pieza)) {
            if (s.ultimo()) break;
            if (nivel < pila.size() && pila[nivel].nombre == pieza) {
                muerta = !pila[nivel].carpeta;
                ++nivel;
                if (muerta) break;
                continue;
            }
            pila.resize(nivel); // leaving the folders of the paths before
            const int fd = pila.empty() ? arriba.fd() : pila.back().carpeta.fd();
            pila.push_back(Nivel{pieza, barredor.entrar(fd, pieza)});
            ++nivel;
            if (!pila.back().carpeta) {
                muerta = true;
                break;
            }
        }
        if (muerta || !s.ultimo()) continue;
        pila.resize(nivel);
        const int fd = pila.empty() ? arriba.fd() : pila.back().carpeta.fd();
        const auto st = barredor.mirar(fd, pieza);
        if (st && S_ISREG(st->st_mode)) r.archivos[i] = estadoDe(*st);
    }
    return r;
}

} // namespace

Barrido barrer(const std::filesystem::path& raiz, std::string_view base,
               const std::vector<std::string_view>& rutas, bool quitar) {
    return barrerRutas(
        raiz, base, rutas.size(), [&rutas](std::size_t i) { return rutas[i]; }, quitar);
}

Barrido barrer(const std::filesystem::path& raiz, std::string_view base, const ListaArchivos& lista,
               const std::vector<std::string_view>& mas, bool quitar) {
    const std::size_t n = lista.size();
    return barrerRutas(
        raiz, base, n + mas.size(), [&](std::size_t i) { return i < n ? lista[i].ruta.vista() : mas[i - n]; },
        quitar);
}

std::optional<EstadoArchivo> estadoArchivo(const std::filesystem::path& ruta) {
    struct stat s {};
    // Only a regular file of its own is the release's content: a link, a FIFO, a device or a folder
    // in its place is not, and is never opened as if it were.
    if (::lstat(ruta.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
    return estadoDe(s);
}

bool comoSeVio(std::int64_t tamano, double mtime, const EstadoArchivo& ahora) {
    return tamano == ahora.tamano && std::fabs(mtime - ahora.mtime) < toleranciaMtime;
}

} // namespace brimharrow
