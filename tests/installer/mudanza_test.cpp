// Moving an installed game between install folders: on one file system, to another (a tmpfs mounted
// in a private mount namespace, when the system lets the test make one), refused, through links, and
// cut short by SIGKILL at random points.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/montaje.hpp"
#include "fallos/fallo.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/comparacion.hpp"
#include "installer/mudanza.hpp"
#include "juego_a_mano.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

CarpetaInstalacion instalacion(const fs::path& carpeta) {
    return {carpeta, Juego::brimharrow()};
}
std::int64_t espacioDelJuego(const fs::path& carpeta) {
    return instalacion(carpeta).espacioDelJuego();
}
// The quick check of the game in `carpeta`: every file as its fingerprint cache vouches.
bool rapida(const fs::path& carpeta, const Manifiesto& m) {
    const auto c = instalacion(carpeta);
    return Comparacion(c, m.archivos).rapida();
}

// Everything below a folder, by relative path, with a digest of each file's content: to tell that
// nothing changed. The lock files a refused move may leave are not part of it.
std::map<std::string, std::string> foto(const fs::path& carpeta) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(carpeta, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto rel = it->path().lexically_relative(carpeta).string();
        if (it->path().filename() == CarpetaInstalacion::archivoCerrojo) continue;
        if (it->is_symlink())
            r[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            r[rel] = std::to_string(std::hash<std::string>{}(leer(it->path())));
        else
            r[rel] = "/";
    }
    return r;
}

struct Mudanza : ::testing::Test {
    CarpetaTemporal dir;
    fs::path origen = dir / "uno";
    fs::path destino = dir / "dos";
    Manifiesto m = instalarAMano(origen, 20, 20'000);
    void SetUp() override { escribir(origen / "mio.txt", "del jugador"); }
    // The game back in `origen` alone, as at the start.
    void deNuevo() {
        fs::remove_all(origen);
        fs::remove_all(destino);
        m = instalarAMano(origen, 20, 20'000);
        SetUp();
    }
};

OpcionesMudanza conCopia(bool copiar, std::function<void(const Progreso&)> alProgreso = {}) {
    return {.copiar = copiar, .alProgreso = std::move(alProgreso), .parar = {}};
}

struct Modo {
    const char* nombre;
    bool copiar;
};
constexpr Modo modos[] = {{"renombrando", false}, {"copiando", true}};

} // namespace

TEST_F(Mudanza, LlevaElJuegoEntero) {
    for (const auto& modo : modos) {
        SCOPED_TRACE(modo.nombre);
        EXPECT_FALSE(impedimentoParaMudar(instalacion(origen), destino, espacioDelJuego(origen)));
        std::vector<Progreso> informes;
        mudar(instalacion(origen), destino, m,
              conCopia(modo.copiar, [&](const Progreso& p) { informes.push_back(p); }));

        EXPECT_TRUE(instalado(destino, m));
        EXPECT_EQ(leer(destino / "Juego" / "Option.ini"), "idioma=es\n");
        EXPECT_TRUE(sinJuego(origen));
        EXPECT_EQ(leer(origen / "mio.txt"), "del jugador") << "the player's own files stay";
        EXPECT_FALSE(fs::exists(destino / "mio.txt"));
        EXPECT_FALSE(fs::exists(destino / ".Juego.mudanza"));
        // The fingerprint cache vouches for the moved files: the next start need not hash them.
        EXPECT_TRUE(rapida(destino, m));
        ASSERT_FALSE(informes.empty());
        EXPECT_EQ(informes.back().hecho, informes.back().total);
        EXPECT_GT(informes.back().total, 20 * 20'000);

        // Until the caller has the preference follow, a start finds the move complete.
        const auto retomada = retomarMudanza(instalacion(origen));
        ASSERT_TRUE(retomada);
        EXPECT_TRUE(retomada->completa);
        EXPECT_EQ(retomada->destino, fs::absolute(destino));
        olvidarMudanza(origen);
        EXPECT_FALSE(retomarMudanza(instalacion(origen)));

        deNuevo();
    }
}

// A copied file that differs from the release: when the source's cache vouched for it, the copy went
// wrong and the move stops; otherwise the source was already damaged, and the copy carries it over for
// the next check to fetch again.
TEST_F(Mudanza, UnArchivoDistintoDelPublicado) {
    const fs::path archivo = origen / "Juego/Brimharrow.app" / m.archivos.back().ruta;
    std::string bytes = leer(archivo);
    bytes[10] ^= 1;
    const auto antes = fs::last_write_time(archivo);

    // The cache saw the file at this time: it vouches for bytes it no longer holds.
    escribir(archivo, bytes);
    fs::last_write_time(archivo, antes);
    const auto fotoDestino = foto(dir.ruta());
    try {
        mudar(instalacion(origen), destino, m, conCopia(true));
        ADD_FAILURE() << "a copy that differs from a vouched source passed";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.caso(), Fallo::Caso::disco);
    }
    EXPECT_TRUE(foto(destino).empty());
    EXPECT_FALSE(fs::exists(origen / archivoMudanza));
    EXPECT_TRUE(fs::exists(origen / "instalado.json"));

    // Touched since: the cache no longer vouches.
    fs::last_write_time(archivo, antes + std::chrono::seconds(5));
    mudar(instalacion(origen), destino, m, conCopia(true));
    EXPECT_EQ(leer(destino / "Juego/Brimharrow.app" / m.archivos.back().ruta), bytes);
    EXPECT_FALSE(juegoCompleto(destino, m));
    EXPECT_FALSE(rapida(destino, m)) << "the damaged file is checked again";
    EXPECT_TRUE(sinJuego(origen));
}

// A newer release published since the install: the manifest the launcher holds lists other digests
// for some files. The copy still checks them against what the cache saw, so none is left unchecked.
TEST_F(Mudanza, ConUnaPublicacionMasNueva) {
    Manifiesto nueva = m;
    nueva.archivos.front().sha256 = std::string(64, 'a');
    mudar(instalacion(origen), destino, nueva, conCopia(true));
    EXPECT_TRUE(rapida(destino, m)) << "every file of the installed release is vouched for in its new folder";
}

TEST_F(Mudanza, Rechazos) {
    struct Caso {
        const char* nombre;
        std::function<fs::path(const fs::path& dir)> preparar; // the target
        const char* texto;                                     // part of the failure's text
        const char* motivo;                                    // as told before the move
    };
    const Caso casos[] = {
        {"la misma carpeta", [](const fs::path& d) { return d / "uno"; }, "dentro de la del juego", "dentro"},
        {"dentro del juego", [](const fs::path& d) { return d / "uno" / "Juego" / "otra"; },
         "dentro de la del juego", "dentro"},
        {"dentro de la carpeta", [](const fs::path& d) { return d / "uno" / "sub"; },
         "dentro de la del juego", "dentro"},
        {"con otro juego",
         [](const fs::path& d) {
             escribir(d / "otro1" / "Juego" / "x", "x");
             return d / "otro1";
         },
         "ya tiene un juego", "juego"},
        {"con otra instalación a medias",
         [](const fs::path& d) {
             escribir(d / "otro2" / "instalando.json", "{}");
             return d / "otro2";
         },
         "ya tiene un juego", "juego"},
        {"no vacía",
         [](const fs::path& d) {
             escribir(d / "otro3" / "fotos" / "a.png", "a");
             return d / "otro3";
         },
         "no está vacía", "noVacia"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path objetivo = caso.preparar(dir.ruta());
        const auto antes = foto(dir.ruta());
        const auto previsto = impedimentoParaMudar(instalacion(origen), objetivo, espacioDelJuego(origen));
        ASSERT_TRUE(previsto);
        EXPECT_EQ(previsto->motivo, caso.motivo);
        for (const auto& modo : modos) {
            try {
                mudar(instalacion(origen), objetivo, m, conCopia(modo.copiar));
                ADD_FAILURE() << "moved to " << objetivo;
            } catch (const Fallo& f) {
                EXPECT_EQ(f.caso(), Fallo::Caso::otro);
                EXPECT_NE(f.detalle().find(caso.texto), std::string::npos) << f.detalle();
            }
            EXPECT_EQ(foto(dir.ruta()), antes);
            EXPECT_TRUE(instalado(origen, m));
        }
    }
}

// Links in the source lead outside it: neither copied nor followed, and what they lead to stays.
TEST_F(Mudanza, LosEnlacesNoSeSiguen) {
    const fs::path fuera = dir / "ajeno";
    escribir(fuera / "valioso.txt", "valioso");
    fs::create_directory_symlink(fuera, origen / "Juego/Brimharrow.app/Contents/Resources/otra");
    fs::create_symlink(fuera / "valioso.txt", origen / "Juego/enlace.txt");
    for (const auto& modo : modos) {
        SCOPED_TRACE(modo.nombre);
        mudar(instalacion(origen), destino, m, conCopia(modo.copiar));
        olvidarMudanza(origen);
        EXPECT_TRUE(instalado(destino, m));
        EXPECT_TRUE(sinJuego(origen));
        EXPECT_EQ(leer(fuera / "valioso.txt"), "valioso");
        EXPECT_EQ(foto(fuera).size(), 1u);
        const auto valioso = foto(fuera).at("valioso.txt");
        for (const auto& [ruta, contenido] : foto(destino))
            EXPECT_NE(contenido, valioso) << ruta << " was copied through a link";
        deNuevo();
        fs::create_directory_symlink(fuera, origen / "Juego/Brimharrow.app/Contents/Resources/otra");
        fs::create_symlink(fuera / "valioso.txt", origen / "Juego/enlace.txt");
    }
}

// To another file system: a tmpfs with room, one too small from the start, and one that runs out of
// files midway (the space check passes, the disk fills during the copy).
TEST_F(Mudanza, AOtroSistemaDeArchivos) {
    struct Caso {
        const char* nombre;
        const char* opciones;
        bool completa;
        bool previsto; // refused for lack of room before trying
    };
    const Caso casos[] = {
        {"con sitio", "size=8m", true, false},
        {"sin sitio", "size=200k", false, true},
        {"se llena a medias", "size=8m,nr_inodes=12", false, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path punto = dir / "montaje";
        fs::create_directories(punto);
        const int r = enHijo([&] {
            if (!espacioDeMontajePropio() || !montarTmpfs(punto, caso.opciones)) return sinMontaje;
            const fs::path objetivo = punto / "juegos";
            const auto no = impedimentoParaMudar(instalacion(origen), objetivo, espacioDelJuego(origen));
            if (caso.previsto != (no && no->motivo == "espacio" && no->necesita == espacioDelJuego(origen) &&
                                  no->libre < no->necesita))
                return 12;
            Fallo::Caso fallo{};
            bool fallido = false;
            try {
                mudar(instalacion(origen), objetivo, m);
            } catch (const Fallo& f) {
                fallido = true;
                fallo = f.caso();
            }
            if (caso.completa)
                return !fallido && instalado(objetivo, m) && sinJuego(origen) && rapida(objetivo, m) ? 0 : 10;
            const bool nadaEnElDestino = !fs::exists(objetivo / "Juego") &&
                                         !fs::exists(objetivo / ".Juego.mudanza") && sinJuego(objetivo);
            return fallido && fallo == Fallo::Caso::espacio && nadaEnElDestino && instalado(origen, m) &&
                           !fs::exists(origen / archivoMudanza)
                       ? 0
                       : 11;
        });
        if (r == sinMontaje) GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(r, 0);
        // The mount went with the child: the source as it was for the next case.
        if (caso.completa) deNuevo();
    }
}

// A journal that does not prove the target's game to be the move's own (left by a move killed during
// its copy, after which a game was installed there, or written by hand) never makes a start delete a
// game: neither the target's, rolling back, nor the source's, going forward.
// Killed after the copy's folder was made and before the journal named it: the next start removes
// the empty folder, so a move goes through again; a folder of that name with something in it is not
// the move's and stays.
TEST_F(Mudanza, UnaCopiaCortadaAntesDeNombrarSuCarpetaNoDejaElDestinoOcupado) {
    fs::create_directories(destino / ".Juego.mudanza");
    escribir(origen / archivoMudanza, "copiar\n" + destino.string());
    const auto retomada = retomarMudanza(instalacion(origen));
    ASSERT_TRUE(retomada);
    EXPECT_FALSE(retomada->completa);
    EXPECT_FALSE(fs::exists(destino / ".Juego.mudanza"));
    EXPECT_TRUE(instalado(origen, m));
    mudar(instalacion(origen), destino, m, conCopia(true));
    EXPECT_TRUE(instalado(destino, m));

    deNuevo();
    fs::create_directories(destino / ".Juego.mudanza");
    escribir(destino / ".Juego.mudanza/nota.txt", "de otro");
    escribir(origen / archivoMudanza, "copiar\n" + destino.string());
    ASSERT_TRUE(retomarMudanza(instalacion(origen)));
    EXPECT_EQ(leer(destino / ".Juego.mudanza/nota.txt"), "de otro");
    EXPECT_TRUE(instalado(origen, m));
}

TEST_F(Mudanza, UnDiarioViejoOFalsoNoBorraOtroJuego) {
    // The identity a copy's folder had, made and gone before the target got its own game.
    auto copiaQueYaNoEsta = [&] {
        const fs::path hecha = destino / ".Juego.mudanza";
        fs::create_directories(hecha);
        struct stat st {};
        EXPECT_EQ(::stat(hecha.c_str(), &st), 0);
        // Set aside, not removed, so no folder made next can take its inode.
        fs::rename(hecha, dir / ("apartada" + std::to_string(st.st_ino)));
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    struct Caso {
        const char* nombre;
        std::function<std::string()> primeraLinea;
        bool juegoEnOrigen;
    };
    const Caso casos[] = {
        {"copia cortada y después otra instalación", [&] { return "copiar " + copiaQueYaNoEsta(); }, true},
        {"copia a mano", [] { return std::string("copiar"); }, true},
        {"borrado a mano", [] { return std::string("borrar"); }, true},
        {"borrado de otra copia", [&] { return "borrar " + copiaQueYaNoEsta(); }, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        deNuevo();
        fs::create_directories(destino);
        const std::string linea = caso.primeraLinea();
        const Manifiesto otro = instalarAMano(destino, 4, 5000);
        const auto antes = foto(destino);
        escribir(origen / archivoMudanza, linea + "\n" + destino.string());

        const auto retomada = retomarMudanza(instalacion(origen));
        ASSERT_TRUE(retomada);
        EXPECT_FALSE(retomada->completa);
        EXPECT_EQ(foto(destino), antes) << "the other folder's game was touched";
        EXPECT_TRUE(instalado(destino, otro));
        EXPECT_TRUE(instalado(origen, m));
        EXPECT_FALSE(fs::exists(origen / archivoMudanza));
    }
}

// A move by copy never takes along what is mounted inside the game folder, nor removes it from the
// source: it is refused before anything is written, the game and the mount as they were.
TEST_F(Mudanza, PorCopiaNoEntraEnLoMontadoDentroDelJuego) {
    const fs::path fuera = dir / "ajeno";
    escribir(fuera / "valioso.txt", std::string(50'000, 'v'));
    const fs::path punto = origen / "Juego/Brimharrow.app/Contents/Resources/documentos";
    fs::create_directories(punto);
    const int r = enHijo([&] {
        if (!espacioDeMontajePropio() || !montarEnlazado(fuera, punto)) return sinMontaje;
        try {
            mudar(instalacion(origen), destino, m, conCopia(true));
            return 10;
        } catch (const Fallo& f) {
            if (f.caso() != Fallo::Caso::otro || f.detalle().find(punto.string()) == std::string::npos)
                return 11;
        }
        if (leer(punto / "valioso.txt") != std::string(50'000, 'v')) return 12;
        if (!instalado(origen, m) || fs::exists(origen / archivoMudanza)) return 13;
        return fs::exists(destino / "Juego") || fs::exists(destino / ".Juego.mudanza") ? 14 : 0;
    });
    if (r == sinMontaje) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(leer(fuera / "valioso.txt"), std::string(50'000, 'v'));
}

// A move killed at a random point leaves the game complete in at least one folder; the next start
// finishes it or rolls it back, and then it is installed in exactly one.
TEST_F(Mudanza, MatadaEnCualquierMomento) {
    for (const auto& modo : modos) {
        SCOPED_TRACE(modo.nombre);
        // How long a whole move takes here, to spread the kills over it.
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(enHijo([&] {
                      mudar(instalacion(origen), destino, m, conCopia(modo.copiar));
                      return 0;
                  }),
                  0);
        const auto duracion = std::chrono::steady_clock::now() - t0;
        ASSERT_TRUE(instalado(destino, m));
        deNuevo();

        for (unsigned semilla = 1; semilla <= 12; ++semilla) {
            SCOPED_TRACE(semilla);
            std::mt19937 azar(semilla);
            const auto espera = std::chrono::duration_cast<std::chrono::microseconds>(duracion * 1.2) *
                                std::uniform_real_distribution<double>(0, 1)(azar);
            const pid_t hijo = ::fork();
            if (hijo == 0) {
                try {
                    mudar(instalacion(origen), destino, m, conCopia(modo.copiar));
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            std::this_thread::sleep_for(espera);
            ::kill(hijo, SIGKILL);
            int estado = 0;
            ::waitpid(hijo, &estado, 0);
            EXPECT_TRUE(WIFSIGNALED(estado) || (WIFEXITED(estado) && WEXITSTATUS(estado) == 0));

            EXPECT_TRUE(juegoCompleto(origen, m) || juegoCompleto(destino, m)) << "the game was lost";
            const auto retomada = retomarMudanza(instalacion(origen));
            const bool completa = retomada && retomada->completa;
            const fs::path donde = completa ? destino : origen;
            const fs::path otra = completa ? origen : destino;
            EXPECT_TRUE(instalado(donde, m));
            EXPECT_TRUE(sinJuego(otra));
            EXPECT_FALSE(fs::exists(destino / ".Juego.mudanza"));
            EXPECT_EQ(leer(origen / "mio.txt"), "del jugador");
            if (completa) {
                olvidarMudanza(origen);
                deNuevo();
            } else {
                // Rolled back: a move now goes through.
                EXPECT_FALSE(retomarMudanza(instalacion(origen)));
                mudar(instalacion(origen), destino, m, conCopia(modo.copiar));
                EXPECT_TRUE(instalado(destino, m));
                deNuevo();
            }
        }
    }
}
