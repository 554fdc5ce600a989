#include "installer/mudanza.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "fallos/fallo.hpp"
#include "installer/ajustes.hpp"
#include "installer/arbol.hpp"
#include "installer/copia.hpp"
#include "installer/reloj.hpp"
#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Where a move stands, as its journal says. Before the game is complete in the target, a move cut
// short rolls back; from `borrar` on, it goes forward.
enum class Paso {
    renombrar, // renames under way: the game folder decides (where it stands, the rest follows)
    copiar,    // copy under way: the source is whole, the target holds a part
    borrar,    // the copy is complete: the source is being removed
    hecha,     // the game is in the target
};

constexpr std::string_view nombres[] = {"renombrar", "copiar", "borrar", "hecha"};

// Where a copy to another file system is made in the target until it is complete: beside the game
// folder's own name (".Juego.mudanza").
std::string copiaEnCurso(const Juego& juego) {
    return "." + juego.carpeta + ".mudanza";
}

// Which folder a copy made: its device and inode, which the rename of the finished copy keeps.
struct Identidad {
    std::uint64_t dispositivo = 0;
    std::uint64_t inodo = 0;
    bool operator==(const Identidad&) const = default;
};

// The folder `nombre` of `carpeta` (never through a link); none when there is no folder there.
std::optional<Identidad> identidadDe(const plataforma::Carpeta& carpeta, const std::string& nombre) {
    struct stat st {};
    if (::fstatat(carpeta.fd(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identidad{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The journal: the step on its first line, the target's absolute path (bytes as they are) after it.
// A copy's steps also name, on the first line after a space, the folder the copy made in the target
// ("copiar 2049:131075"): only that folder is ever taken for the move's own.
struct Diario {
    Paso paso;
    fs::path destino;
    std::optional<Identidad> copia;
};

std::optional<Identidad> leerIdentidad(std::string_view texto) {
    const auto dos = texto.find(':');
    if (dos == std::string_view::npos) return std::nullopt;
    Identidad id;
    const auto uno = texto.substr(0, dos), otro = texto.substr(dos + 1);
    const auto a = std::from_chars(uno.data(), uno.data() + uno.size(), id.dispositivo);
    const auto b = std::from_chars(otro.data(), otro.data() + otro.size(), id.inodo);
    if (a.ec != std::errc{} || a.ptr != uno.data() + uno.size() || b.ec != std::errc{} ||
        b.ptr != otro.data() + otro.size() || uno.empty() || otro.empty())
        return std::nullopt;
    return id;
}

std::optional<Diario> leerDiario(const plataforma::Carpeta& origen) {
    const auto texto = plataforma::leerEstadoEn(origen, archivoMudanza, Ajustes::limiteMarca);
    if (!texto) return std::nullopt;
    const auto salto = texto->find('\n');
    if (salto == std::string::npos || salto + 1 >= texto->size()) return std::nullopt;
    std::string_view paso = std::string_view(*texto).substr(0, salto);
    std::optional<Identidad> copia;
    if (const auto espacio = paso.find(' '); espacio != std::string_view::npos) {
        copia = leerIdentidad(paso.substr(espacio + 1));
        if (!copia) return std::nullopt;
        paso = paso.substr(0, espacio);
    }
    for (std::size_t i = 0; i < std::size(nombres); ++i)
        if (nombres[i] == paso)
            return Diario{static_cast<Paso>(i), fs::path(texto->substr(salto + 1)), copia};
    return std::nullopt;
}

void escribirDiario(const plataforma::Carpeta& origen, const fs::path& carpeta, const Diario& d) {
    std::string texto(nombres[static_cast<int>(d.paso)]);
    if (d.copia) texto += " " + std::to_string(d.copia->dispositivo) + ":" + std::to_string(d.copia->inodo);
    texto += "\n" + d.destino.string();
    if (auto ec = plataforma::escribirAtomicoEn(origen, archivoMudanza, texto))
        throw Fallo::disco(carpeta / archivoMudanza, ec);
}

bool hay(const plataforma::Carpeta& carpeta, std::string_view nombre) {
    struct stat st {};
    return ::fstatat(carpeta.fd(), std::string(nombre).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames `nombre` from one folder to the other when it is there; true when it was moved.
bool renombrar(const plataforma::Carpeta& de, const plataforma::Carpeta& a, std::string_view nombre,
               const fs::path& donde) {
    const std::string n(nombre);
    if (::renameat(de.fd(), n.c_str(), a.fd(), n.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw Fallo::disco(donde / n, std::error_code(errno, std::generic_category()));
}

void borrarEn(const plataforma::Carpeta& carpeta, std::string_view nombre, const fs::path& donde) {
    if (auto ec = arbol::borrar(carpeta, std::string(nombre))) throw Fallo::disco(donde / nombre, ec);
}

// Whether `archivo` is the temporary file of a write of `nombre` cut short: ".<nombre>.<n>.tmp".
bool temporalDe(std::string_view archivo, std::string_view nombre) {
    if (!archivo.starts_with('.') || !archivo.ends_with(".tmp")) return false;
    archivo = archivo.substr(1, archivo.size() - 5);
    if (!archivo.starts_with(nombre) || archivo.size() <= nombre.size() + 1 || archivo[nombre.size()] != '.')
        return false;
    return archivo.substr(nombre.size() + 1).find_first_not_of("0123456789") == std::string_view::npos;
}

// The temporary files that writes of the state files and the journal cut short left in the folder
// (the folder's lock held: no write of a run is under way).
void borrarTemporales(const plataforma::Carpeta& carpeta, const fs::path& donde) {
    std::vector<std::string> sobras;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(donde, ec)) {
        const std::string n = e.path().filename().string();
        bool propio = temporalDe(n, archivoMudanza);
        for (auto nombre : CarpetaInstalacion::archivosDeEstado)
            propio = propio || temporalDe(n, nombre);
        if (propio) sobras.push_back(n);
    }
    for (const auto& n : sobras)
        ::unlinkat(carpeta.fd(), n.c_str(), 0);
}

// The launcher's part of an install folder, the marker first: an install cut short is never whole.
void borrarInstalacion(const Juego& juego, const plataforma::Carpeta& carpeta, const fs::path& donde) {
    borrarEn(carpeta, CarpetaInstalacion::archivoMarca, donde);
    borrarEn(carpeta, juego.carpeta, donde);
    for (auto nombre : CarpetaInstalacion::archivosDeEstado)
        borrarEn(carpeta, nombre, donde);
    borrarTemporales(carpeta, donde);
}

void volcar(const fs::path& carpeta) {
    if (auto ec = plataforma::volcarVolumen(carpeta)) throw Fallo::disco(carpeta, ec);
}

// Whether the target is the source or a folder below it.
bool dentroDe(const fs::path& destino, const fs::path& origen) {
    std::error_code ec;
    const fs::path d = fs::weakly_canonical(fs::absolute(destino), ec);
    const fs::path o = fs::weakly_canonical(fs::absolute(origen), ec);
    auto i = o.begin();
    auto j = d.begin();
    for (; i != o.end() && !i->empty(); ++i, ++j)
        if (j == d.end() || *i != *j) return false;
    return true;
}

// Whether the folder holds anything but the launcher's lock file.
bool vacia(const fs::path& carpeta) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta, ec))
        if (e.path().filename() != CarpetaInstalacion::archivoCerrojo) return false;
    return !ec;
}

// Reports at most every quarter of a second, and always at the end.
class Avance {
  public:
    Avance(const OpcionesMudanza& opciones, std::int64_t total, int totalArchivos)
        : opciones_(opciones), total_(total), totalArchivos_(totalArchivos) {}
    void sumar(std::int64_t n) {
        hecho_ += n;
        if (Reloj::now() - ultimo_ >= Ajustes::periodoTicker) informar();
    }
    void archivo() { ++archivos_; }
    void informar() {
        ultimo_ = Reloj::now();
        if (!opciones_.alProgreso) return;
        const double segundos = std::chrono::duration<double>(ultimo_ - inicio_).count();
        const double vel = segundos > 0 ? static_cast<double>(hecho_) / segundos : 0;
        opciones_.alProgreso(Progreso{.modo = Fase::reusa,
                                      .hecho = hecho_,
                                      .total = total_,
                                      .vel = vel,
                                      .resta = vel > 0 ? static_cast<double>(total_ - hecho_) / vel : -1,
                                      .archivos = archivos_,
                                      .totalArchivos = totalArchivos_});
    }
    void terminar() {
        hecho_ = total_;
        archivos_ = totalArchivos_;
        informar();
    }

  private:
    const OpcionesMudanza& opciones_;
    const std::int64_t total_;
    const int totalArchivos_;
    std::int64_t hecho_ = 0;
    int archivos_ = 0;
    const Instante inicio_ = Reloj::now();
    Instante ultimo_ = inicio_;
};

int archivosDe(const Juego& juego, const plataforma::Carpeta& carpeta) {
    int n = 0;
    std::error_code ec;
    arbol::recorrer(
        carpeta, juego.carpeta,
        [&](const arbol::Elemento& e) {
            if (S_ISREG(e.st.st_mode)) ++n;
        },
        ec);
    return n;
}

void copiarEstado(const plataforma::Carpeta& de, const plataforma::Carpeta& a, std::string_view nombre,
                  const fs::path& destino) {
    const auto texto = plataforma::leerEstadoEn(de, nombre, Ajustes::limiteLista);
    if (!texto) return;
    if (auto ec = plataforma::escribirAtomicoEn(a, nombre, *texto)) throw Fallo::disco(destino / nombre, ec);
}

// The copy to another file system, up to its point of no return: the target then holds the whole game.
void copiar(const Juego& juego, const plataforma::Carpeta& o, const plataforma::Carpeta& d,
            const plataforma::Carpeta& raiz, const fs::path& destino, const Manifiesto& m,
            const OpcionesMudanza& opciones, std::int64_t necesarios) {
    using C = CarpetaInstalacion;
    const std::string enCurso = copiaEnCurso(juego);
    Avance avance(opciones, arbol::tamano(o, juego.carpeta), archivosDe(juego, o));
    avance.informar();
    Huellas cache;
    if (auto texto = plataforma::leerEstadoEn(o, C::archivoHuellas, Ajustes::limiteLista))
        cache = decodificar<Huellas>(*texto).value_or(Huellas{});
    try {
        const auto copiado = copiarJuego(
            o, juego, raiz, enCurso, m, cache,
            [&](std::int64_t n, bool terminado) {
                avance.sumar(n);
                if (terminado) avance.archivo();
            },
            opciones.parar);
        volcar(destino);
        if (::renameat(d.fd(), enCurso.c_str(), d.fd(), juego.carpeta.c_str()) != 0)
            throw Fallo::disco(destino / juego.carpeta, std::error_code(errno, std::generic_category()));
        copiarEstado(o, d, C::archivoManifiesto, destino);
        copiarEstado(o, d, C::archivoInstalando, destino);
        if (auto ec = plataforma::escribirAtomicoEn(d, C::archivoHuellas, codificar(copiado.huellas)))
            throw Fallo::disco(destino / C::archivoHuellas, ec);
        copiarEstado(o, d, C::archivoMarca, destino);
        volcar(destino);
    } catch (const Fallo& f) {
        if (f.caso() != Fallo::Caso::espacio) throw;
        throw Fallo::espacio(necesarios, plataforma::espacioDisponible(destino).value_or(0));
    }
    avance.terminar();
}

// The steps from `paso` on, to the end of the move; what a move and a resumed one share.
void seguir(const Juego& juego, Paso paso, const plataforma::Carpeta& o, const fs::path& origen,
            const plataforma::Carpeta& d, const fs::path& destino) {
    if (paso == Paso::renombrar) {
        // The game folder went first: where it stands, the state files follow.
        if (hay(o, juego.carpeta)) {
            for (auto nombre : CarpetaInstalacion::archivosDeEstado)
                if (!hay(o, nombre)) renombrar(d, o, nombre, destino);
            return;
        }
        for (auto nombre : CarpetaInstalacion::archivosDeEstado)
            renombrar(o, d, nombre, origen);
        volcar(destino);
    } else if (paso == Paso::borrar) {
        borrarInstalacion(juego, o, origen);
        volcar(origen);
    }
    escribirDiario(o, origen, {Paso::hecha, destino});
}

} // namespace

std::optional<Impedimento> impedimentoParaMudar(const CarpetaInstalacion& desde, const fs::path& destino,
                                                std::int64_t ocupa) {
    const fs::path& origen = desde.ruta();
    const fs::path d = fs::absolute(destino);
    if (dentroDe(d, origen)) return Impedimento{.motivo = "dentro"};
    if (CarpetaInstalacion(d, desde.juego()).tieneInstalacion()) return Impedimento{.motivo = "juego"};
    std::error_code ec;
    if (fs::is_directory(d, ec) && !vacia(d)) return Impedimento{.motivo = "noVacia"};
    // The folder that will hold it: the target, or the nearest parent there is.
    fs::path donde = d;
    while (!fs::is_directory(donde, ec) && donde.has_relative_path())
        donde = donde.parent_path();
    struct stat so {
    }, sd{};
    if (::stat(origen.c_str(), &so) != 0 || ::stat(donde.c_str(), &sd) != 0 || so.st_dev == sd.st_dev)
        return std::nullopt;
    const std::int64_t libre = plataforma::espacioDisponible(donde).value_or(ocupa);
    if (libre < ocupa) return Impedimento{.motivo = "espacio", .necesita = ocupa, .libre = libre};
    return std::nullopt;
}

void mudar(const CarpetaInstalacion& desde, const fs::path& destino, const Manifiesto& m,
           const OpcionesMudanza& opciones) {
    const fs::path& origen = desde.ruta();
    const Juego& juego = desde.juego();
    const fs::path destinoAbsoluto = fs::absolute(destino);
    const CarpetaInstalacion hacia(destinoAbsoluto, juego);
    if (dentroDe(destinoAbsoluto, origen))
        throw Fallo::otro("la carpeta de destino está dentro de la del juego: " + destino.string());
    const auto cerrojoOrigen = desde.tomarCerrojo();
    const auto o = desde.abrir();
    if (leerDiario(o)) throw Fallo::otro("hay una mudanza pendiente en " + origen.string());
    if (!hay(o, juego.carpeta)) throw Fallo::otro("no hay juego que mover en " + origen.string());
    if (desde.juegoAbierto()) throw Fallo::abierto();

    if (hacia.tieneInstalacion())
        throw Fallo::otro("la carpeta de destino ya tiene un juego: " + destino.string());
    std::error_code ec;
    fs::create_directories(destinoAbsoluto, ec);
    if (ec) throw Fallo::disco(destinoAbsoluto, ec);
    const auto cerrojoDestino = hacia.tomarCerrojo();
    if (!vacia(destinoAbsoluto))
        throw Fallo::otro("la carpeta de destino no está vacía: " + destino.string());
    const auto d = hacia.abrir();

    struct stat so {
    }, sd{};
    const bool mismoVolumen =
        ::fstat(o.fd(), &so) == 0 && ::fstat(d.fd(), &sd) == 0 && so.st_dev == sd.st_dev;
    if (mismoVolumen && !opciones.copiar) {
        escribirDiario(o, origen, {Paso::renombrar, destinoAbsoluto});
        if (::renameat(o.fd(), juego.carpeta.c_str(), d.fd(), juego.carpeta.c_str()) == 0) {
            seguir(juego, Paso::renombrar, o, origen, d, destinoAbsoluto);
            const std::int64_t tamano = hacia.espacioDelJuego(d);
            Avance avance(opciones, tamano, 0);
            avance.terminar();
            return;
        }
        const int e = errno;
        ::unlinkat(o.fd(), archivoMudanza, 0);
        // Another mount of the same file system: the copy below.
        if (e != EXDEV)
            throw Fallo::disco(destinoAbsoluto / juego.carpeta, std::error_code(e, std::generic_category()));
    }

    // A copy would take what is mounted inside the game folder along, and the source's removal would
    // then reach into it: refused before anything is written.
    if (auto montaje = arbol::montajeDentro(o, juego.carpeta))
        throw Fallo::otro("hay otro sistema de archivos montado dentro del juego: " +
                          (origen / *montaje).string());
    const std::int64_t necesarios = desde.espacioDelJuego(o);
    const std::int64_t libres = plataforma::espacioDisponible(destinoAbsoluto).value_or(0);
    if (libres < necesarios) throw Fallo::espacio(necesarios, libres);

    // The journal says a copy starts before its folder exists: a kill right after the folder is made
    // leaves it empty, and the next start removes it. Then the journal names the folder, before
    // anything goes into it.
    const std::string enCurso = copiaEnCurso(juego);
    borrarEn(d, enCurso, destinoAbsoluto);
    escribirDiario(o, origen, {Paso::copiar, destinoAbsoluto, std::nullopt});
    if (::mkdirat(d.fd(), enCurso.c_str(), 0755) != 0) {
        const std::error_code e(errno, std::generic_category());
        ::unlinkat(o.fd(), archivoMudanza, 0);
        throw Fallo::disco(destinoAbsoluto / enCurso, e);
    }
    const plataforma::Carpeta raiz(
        ::openat(d.fd(), enCurso.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto copia = identidadDe(d, enCurso);
    if (!raiz || !copia) {
        const std::error_code e(raiz ? ENOENT : errno, std::generic_category());
        (void)arbol::borrar(d, enCurso);
        ::unlinkat(o.fd(), archivoMudanza, 0);
        throw Fallo::disco(destinoAbsoluto / enCurso, e);
    }
    try {
        escribirDiario(o, origen, {Paso::copiar, destinoAbsoluto, copia});
        copiar(juego, o, d, raiz, destinoAbsoluto, m, opciones, necesarios);
    } catch (...) {
        // Rolled back: the target as it was found, the game whole where it was.
        (void)arbol::borrar(d, copiaEnCurso(juego));
        try {
            borrarInstalacion(juego, d, destinoAbsoluto);
        } catch (const Fallo&) {
        }
        ::unlinkat(o.fd(), archivoMudanza, 0);
        throw;
    }
    escribirDiario(o, origen, {Paso::borrar, destinoAbsoluto, copia});
    seguir(juego, Paso::borrar, o, origen, d, destinoAbsoluto);
}

std::optional<MudanzaRetomada> retomarMudanza(const CarpetaInstalacion& desde) {
    const fs::path& origen = desde.ruta();
    const Juego& juego = desde.juego();
    std::error_code ec;
    if (!fs::is_directory(origen, ec)) return std::nullopt;
    const auto cerrojoOrigen = desde.tomarCerrojo();
    const auto o = desde.abrir();
    borrarTemporales(o, origen);
    const auto diario = leerDiario(o);
    if (!diario) return std::nullopt;
    const fs::path& destino = diario->destino;
    if (diario->paso == Paso::hecha) return MudanzaRetomada{destino, true};

    if (!fs::is_directory(destino, ec)) {
        // The target is gone: nothing of the game can be there, whatever the step.
        ::unlinkat(o.fd(), archivoMudanza, 0);
        return MudanzaRetomada{destino, false};
    }
    const CarpetaInstalacion hacia(destino, juego);
    const auto cerrojoDestino = hacia.tomarCerrojo();
    const auto d = hacia.abrir();
    switch (diario->paso) {
    case Paso::renombrar:
        seguir(juego, Paso::renombrar, o, origen, d, destino);
        if (hay(o, juego.carpeta)) {
            ::unlinkat(o.fd(), archivoMudanza, 0);
            return MudanzaRetomada{destino, false};
        }
        return MudanzaRetomada{destino, true};
    case Paso::copiar:
        // Only what the move made goes: its copy, under its working name or already renamed. Any
        // other game there (installed after the move was cut short, or named by a forged journal)
        // is not the move's and stays.
        if (diario->copia && identidadDe(d, copiaEnCurso(juego)) == diario->copia)
            borrarEn(d, copiaEnCurso(juego), destino);
        if (diario->copia && identidadDe(d, juego.carpeta) == diario->copia)
            borrarInstalacion(juego, d, destino);
        // Cut before the journal could name its folder: the folder, if made, holds nothing yet, and
        // only an empty one goes.
        if (!diario->copia) ::unlinkat(d.fd(), copiaEnCurso(juego).c_str(), AT_REMOVEDIR);
        ::unlinkat(o.fd(), archivoMudanza, 0);
        return MudanzaRetomada{destino, false};
    case Paso::borrar:
    case Paso::hecha:
        // The source goes only when the target holds the move's own finished copy.
        if (!diario->copia || identidadDe(d, juego.carpeta) != diario->copia) {
            ::unlinkat(o.fd(), archivoMudanza, 0);
            return MudanzaRetomada{destino, false};
        }
        seguir(juego, Paso::borrar, o, origen, d, destino);
        return MudanzaRetomada{destino, true};
    }
    return std::nullopt;
}

void olvidarMudanza(const fs::path& origen) {
    std::error_code ec;
    fs::remove(origen / archivoMudanza, ec);
}

} // namespace brimharrow
