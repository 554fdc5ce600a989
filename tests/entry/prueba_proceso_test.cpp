// `brimharrow --prueba` as a real process: its console lines, exit status, and resuming after it is
// killed mid-download. The runs are of bin/brimharrow-pruebas, the same program pinned to the tests'
// certificate, but for the two tests of the pin of bin/brimharrow itself.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "apoyo/esperar.hpp"
#include "apoyo/sitio.hpp"
#include "servidor_prueba/certificado.hpp"

extern char** environ;

using namespace brimharrow;
using namespace brimharrow::prueba;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Archivos juego() {
    Archivos a;
    a["Contents/MacOS/Brimharrow"] = bytes("exe", 4000);
    a["Contents/Resources/Data/grande.bin"] = bytes("grande", 2'000'000);
    for (int i = 0; i < 10; ++i)
        a["Contents/Resources/Data/p" + std::to_string(i)] = bytes("p" + std::to_string(i), 5000 + i);
    return a;
}

// Starts the launcher with stdout and stderr to `salida`.
pid_t lanzar(const std::vector<std::string>& args, const fs::path& salida,
             const std::string& nombre = "brimharrow-pruebas") {
    std::vector<char*> argv;
    std::string programa = std::string(BRIMHARROW_BIN_DIR) + "/" + nombre;
    argv.push_back(programa.data());
    std::vector<std::string> copia = args;
    for (auto& a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acciones);
    return pid;
}

int esperarSalida(pid_t pid) {
    int estado = 0;
    waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::string linea;
    for (char c : texto) {
        if (c == '\n')
            r.push_back(std::exchange(linea, {}));
        else
            linea += c;
    }
    if (!linea.empty()) r.push_back(linea);
    return r;
}

struct Prueba : ::testing::Test {
    // The newest one is the launcher's server: the constructor names it in BRIMHARROW_SERVIDOR.
    Sitio sitio;
    CarpetaTemporal tmp;
};

TEST_F(Prueba, InstalaImprimeHechoYSaleConCero) {
    sitio.publicar("2.3.0", juego());
    pid_t pid = lanzar({"--prueba", (tmp / "juego").string(), "en"}, tmp / "salida.txt");
    EXPECT_EQ(esperarSalida(pid), 0);
    auto l = lineas(leer(tmp / "salida.txt"));
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.front(), "prep 0.00/0.00 GB · 0.0 MB/s · 0/0");
    EXPECT_TRUE(std::regex_match(l.back(), std::regex("HECHO en [0-9]+ s · versión 2\\.3\\.0"))) << l.back();
    EXPECT_NE(leer(tmp / "juego/Juego/Option.ini").find("QuestLang=ENG\r\n"), std::string::npos);
}

TEST_F(Prueba, FalloImprimeLaClaveYSaleConUno) {
    sitio.http().forzarEstado("/descargas/version.json", 404);
    pid_t pid = lanzar({"--prueba", (tmp / "juego").string()}, tmp / "salida.txt");
    EXPECT_EQ(esperarSalida(pid), 1);
    auto l = lineas(leer(tmp / "salida.txt"));
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), R"(FALLO red version.json: 404 red("version.json: 404"))");
}

// The launcher that ships pins what the build pins, never the tests' certificate: the tests' server
// is refused during the handshake, before it sees a request.
TEST_F(Prueba, ElLanzadorDeLaCompilacionRechazaElServidorDeLasPruebas) {
    sitio.publicar("2.3.0", juego());
    pid_t pid = lanzar({"--prueba", (tmp / "juego").string()}, tmp / "salida.txt", "brimharrow");
    EXPECT_EQ(esperarSalida(pid), 1);
    auto l = lineas(leer(tmp / "salida.txt"));
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().rfind("FALLO red ", 0), 0u) << l.back();
    EXPECT_EQ(sitio.http().peticiones("/descargas/version.json"), 0);
    EXPECT_FALSE(fs::exists(tmp / "juego/instalado.json"));
}

// A development build pins the certificate it made in the build tree (the one brimharrow-servidor
// presents by default) and trusts the root it made there: the launcher that ships installs a release
// it signed from a server presenting it.
TEST_F(Prueba, ElLanzadorDeDesarrolloConfiaEnElCertificadoDeDesarrollo) {
    const fs::path pem = BRIMHARROW_CERT_DESARROLLO_PEM;
    if (!fs::exists(pem) || huellaPem(pem) != BRIMHARROW_HUELLA_COMPILACION)
        GTEST_SKIP() << "this build does not pin its development certificate";
    sitio.publicar("2.3.0", juego());
    // Signed by the development root too, as scripts/demo signs the sample release.
    if (fs::exists(BRIMHARROW_CLAVE_DESARROLLO))
        sitio.reemplazarManifiesto("2.3.0", leer(sitio.raiz() / "descargas/manifiestos/2.3.0.json"),
                                   {BRIMHARROW_CLAVE_DESARROLLO});
    ServidorPrueba desarrollo(sitio.raiz(), pem, BRIMHARROW_CERT_DESARROLLO_CLAVE);
    desarrollo.iniciar();
    const std::string delSitio = std::getenv("BRIMHARROW_SERVIDOR");
    ::setenv("BRIMHARROW_SERVIDOR", desarrollo.url().c_str(), 1);
    pid_t pid = lanzar({"--prueba", (tmp / "juego").string()}, tmp / "salida.txt", "brimharrow");
    ::setenv("BRIMHARROW_SERVIDOR", delSitio.c_str(), 1);
    EXPECT_EQ(esperarSalida(pid), 0) << leer(tmp / "salida.txt");
    EXPECT_GE(desarrollo.peticiones("/descargas/version.json"), 1);
    EXPECT_TRUE(fs::exists(tmp / "juego/instalado.json"));
}

TEST_F(Prueba, MatadoAMitadDeDescargaLaSiguienteCorridaReanuda) {
    const Manifiesto man = sitio.publicar("1.0.0", juego());
    std::string grande;
    for (const auto& a : man.archivos)
        if (a.ruta == "Contents/Resources/Data/grande.bin") grande = Sitio::rutaArchivo(a.sha256);
    sitio.http().lento(grande, 200'000);

    const fs::path carpeta = tmp / "juego";
    pid_t pid = lanzar({"--prueba", carpeta.string()}, tmp / "salida1.txt");
    // Wait until the small files are in place and the large one is on its way.
    ASSERT_TRUE(esperarHasta([&] { return sitio.http().bytesServidos(grande) >= 300'000; }));
    kill(pid, SIGKILL);
    esperarSalida(pid);

    EXPECT_TRUE(fs::exists(carpeta / "instalando.json"));
    EXPECT_FALSE(fs::exists(carpeta / "instalado.json"));
    EXPECT_FALSE(fs::exists(carpeta / "Juego/Brimharrow.app/Contents/Resources/Data/grande.bin"))
        << "no unverified byte at a final path";
    std::map<std::string, std::int64_t> antes;
    for (const auto& a : man.archivos)
        antes[a.ruta.str()] = sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256));

    // The killed run's lock on the folder went with it.
    sitio.http().restablecer();
    pid = lanzar({"--prueba", carpeta.string()}, tmp / "salida2.txt");
    EXPECT_EQ(esperarSalida(pid), 0) << leer(tmp / "salida2.txt");
    EXPECT_TRUE(fs::exists(carpeta / "instalado.json"));
    EXPECT_FALSE(fs::exists(carpeta / "instalando.json"));
    for (const auto& a : man.archivos) {
        const std::int64_t ahora = sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256));
        if (antes[a.ruta.str()] == a.tamano) {
            EXPECT_EQ(ahora, antes[a.ruta.str()]) << a.ruta << " was in place and was fetched again";
        }
        EXPECT_EQ(leer(carpeta / "Juego/Brimharrow.app" / a.ruta), juego().at(a.ruta.str())) << a.ruta;
    }
    // Nothing of the killed transfer is left behind.
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        const std::string nombre = e.path().filename().string();
        EXPECT_FALSE(nombre.starts_with(".bajando-") || nombre.ends_with(".parte")) << e.path();
    }
}

TEST_F(Prueba, DosCorridasALaVezEnUnaCarpetaSoloUnaInstala) {
    const Manifiesto man = sitio.publicar("1.0.0", juego());
    for (const auto& a : man.archivos)
        if (a.ruta == "Contents/Resources/Data/grande.bin")
            sitio.http().lento(Sitio::rutaArchivo(a.sha256), 1'000'000);
    const fs::path carpeta = tmp / "juego";
    fs::create_directories(carpeta);
    const pid_t a = lanzar({"--prueba", carpeta.string()}, tmp / "a.txt");
    const pid_t b = lanzar({"--prueba", carpeta.string()}, tmp / "b.txt");
    // The one that lost the lock is done first, long before the other's two seconds of download.
    pid_t primera = -1;
    int estado = 0;
    while ((primera = waitpid(-1, &estado, 0)) != a && primera != b)
        ASSERT_GT(primera, 0);
    const pid_t segunda = primera == a ? b : a;
    const auto salida = [&](pid_t p) { return leer(tmp / (p == a ? "a.txt" : "b.txt")); };
    EXPECT_EQ(WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, 1) << salida(primera);
    EXPECT_EQ(lineas(salida(primera)).back(),
              "FALLO otro carpeta en uso por otro lanzador: " + carpeta.string() +
                  " otro(\"carpeta en uso por otro lanzador: " + carpeta.string() + "\")");
    EXPECT_EQ(esperarSalida(segunda), 0) << salida(segunda);
    EXPECT_TRUE(lineas(salida(segunda)).back().starts_with("HECHO"));
    // It failed at once, without waiting for the folder: it asked the server for nothing.
    EXPECT_EQ(sitio.http().peticiones("/descargas/version.json"), 1);
    for (const auto& x : man.archivos)
        EXPECT_EQ(leer(carpeta / "Juego/Brimharrow.app" / x.ruta), juego().at(x.ruta.str()));
}

TEST_F(Prueba, AyudaYVersionSalenConCero) {
    for (const std::string opcion : {"--help", "--version"}) {
        SCOPED_TRACE(opcion);
        const pid_t pid = lanzar({opcion}, tmp / "salida.txt");
        EXPECT_EQ(esperarSalida(pid), 0);
        const std::string texto = leer(tmp / "salida.txt");
        EXPECT_TRUE(texto.starts_with(opcion == "--help" ? "Usage: brimharrow" : "brimharrow ")) << texto;
    }
}

// Every partial file left is the content's own first part and carries its note, so the next run
// continues it: at 2048 blocks of 512 bytes only the 2 MB file cannot be written whole; at 8 the small
// files cannot either, and each of them arrives in one write that fails partway.
TEST_F(Prueba, UnLimiteDeTamanoDeArchivoEsUnFalloDeDisco) {
    sitio.publicar("2.3.0", juego());
    for (const int bloques : {2048, 8}) {
        SCOPED_TRACE(bloques);
        const fs::path carpeta = tmp / ("juego" + std::to_string(bloques));
        const std::string orden = "ulimit -f " + std::to_string(bloques) + "; exec '" +
                                  std::string(BRIMHARROW_BIN_DIR) + "/brimharrow-pruebas' --prueba '" +
                                  carpeta.string() + "' > '" + (tmp / "salida.txt").string() + "' 2>&1";
        const int estado = std::system(orden.c_str());
        ASSERT_TRUE(WIFEXITED(estado)) << "killed by signal " << WTERMSIG(estado);
        EXPECT_EQ(WEXITSTATUS(estado), 1);
        auto l = lineas(leer(tmp / "salida.txt"));
        ASSERT_FALSE(l.empty());
        const fs::path app = carpeta / "Juego/Brimharrow.app";
        const std::string grande = (app / "Contents/Resources/Data/grande.bin.parte").string();
        if (bloques == 2048)
            EXPECT_EQ(l.back().rfind("FALLO disco " + grande + ": ", 0), 0u) << l.back();
        else
            EXPECT_EQ(l.back().rfind("FALLO disco ", 0), 0u) << l.back();
        for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
            const std::string nombre = e.path().filename().string();
            EXPECT_FALSE(nombre.starts_with(".bajando-")) << e.path();
            if (!nombre.ends_with(".parte")) continue;
            if (bloques == 2048) EXPECT_EQ(e.path(), grande);
            const std::string guardado = leer(e.path());
            EXPECT_LE(guardado.size(), static_cast<std::size_t>(bloques) * 512u);
            const std::string rel = e.path().lexically_relative(app).string();
            EXPECT_TRUE(juego().at(rel.substr(0, rel.size() - 6)).starts_with(guardado)) << rel;
            char nota[128];
            EXPECT_GT(::getxattr(e.path().c_str(), "user.brimharrow.nota", nota, sizeof nota), 0)
                << rel << " is kept without its note";
        }
    }
}

TEST_F(Prueba, LosArchivosEstanEnDiscoAntesDeQueLaMarcaYLaCacheRespondanPorEllos) {
    sitio.publicar("2.3.0", juego());
    const fs::path carpeta = tmp / "juego";
    const fs::path traza = tmp / "traza.txt";
    const std::string orden = "strace -f -qq -e trace=syncfs,rename,renameat,renameat2 -o '" +
                              traza.string() + "' '" + std::string(BRIMHARROW_BIN_DIR) +
                              "/brimharrow-pruebas' --prueba '" + carpeta.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(orden.c_str()), 0);
    // The order of the calls: the volume flush, then the files that vouch for the game's files.
    int volcado = -1, marca = -1, huellas = -1, n = 0;
    for (const auto& l : lineas(leer(traza))) {
        ++n;
        if (l.find("syncfs(") != std::string::npos && volcado < 0) volcado = n;
        if (l.find("rename") != std::string::npos && l.find("instalado.json\"") != std::string::npos)
            marca = n;
        if (l.find("rename") != std::string::npos && l.find("huellas.json\"") != std::string::npos)
            huellas = n;
    }
    ASSERT_GT(marca, 0) << leer(traza);
    ASSERT_GT(huellas, 0);
    ASSERT_GT(volcado, 0) << "nothing was flushed";
    EXPECT_LT(volcado, marca);
    EXPECT_LT(volcado, huellas);
}

// A run with nothing to do looks at each file of the game once, and opens none of them but the one
// the installed version is read from: its cost does not grow faster than the file count.
TEST_F(Prueba, SinNadaQueHacerMiraCadaArchivoUnaVezYNoAbreNinguno) {
    // The metadata calls of a no-op run of `n` small files, and every name it opened that is not a
    // folder.
    struct Traza {
        int llamadas = 0;
        std::vector<std::string> abiertos;
    };
    auto corrida = [&](int n) {
        Archivos a = juego();
        for (int i = 0; i < n; ++i)
            a["Contents/Resources/Data/muchos/m" + std::to_string(i)] = bytes("m" + std::to_string(i), 100);
        sitio.publicar("2.3.0", a);
        const fs::path carpeta = tmp / ("juego" + std::to_string(n));
        const std::string programa = "'" + std::string(BRIMHARROW_BIN_DIR) +
                                     "/brimharrow-pruebas' --prueba '" + carpeta.string() +
                                     "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(programa.c_str()), 0);
        const fs::path traza = tmp / "traza.txt";
        const std::string orden =
            "strace -f -qq -e trace=%%stat,open,openat,openat2 -o '" + traza.string() + "' " + programa;
        EXPECT_EQ(std::system(orden.c_str()), 0);
        Traza t;
        const std::regex abierto(R"re(open(at2?)?\((?:[^,]+, )?"([^"]*)", ([A-Z_|]+))re");
        for (const auto& l : lineas(leer(traza))) {
            std::smatch m;
            if (std::regex_search(l, m, abierto)) {
                if (m[3].str().find("O_DIRECTORY") == std::string::npos) t.abiertos.push_back(m[2]);
            } else if (l.find("stat") != std::string::npos) {
                ++t.llamadas;
            }
        }
        return t;
    };
    const Traza pocos = corrida(20), muchos = corrida(420);
    // 400 more files: 400 more looks, and a few to spare for what does not depend on the files.
    EXPECT_LE(muchos.llamadas - pocos.llamadas, 410) << pocos.llamadas << " then " << muchos.llamadas;
    std::set<std::string> delJuego;
    for (const auto& [ruta, contenido] : juego())
        delJuego.insert(fs::path(ruta).filename().string());
    for (int i = 0; i < 420; ++i)
        delJuego.insert("m" + std::to_string(i));
    for (const auto& nombre : muchos.abiertos)
        EXPECT_FALSE(delJuego.contains(fs::path(nombre).filename().string())) << nombre << " was opened";
}

} // namespace
