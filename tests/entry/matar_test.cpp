// `brimharrow --prueba` killed with SIGKILL at random moments of an install and of an update: after
// every kill each file of the game is absent or exactly one release's content, the markers tell
// the truth, the run that finally completes fetches no file again that was already in place, and
// across all the kills hardly a byte is fetched twice: what arrived stays in the partial files.
// BRIMHARROW_MATAR=N kills N times in each phase (default 10); BRIMHARROW_SEMILLA repeats a run.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "apoyo/sitio.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

Archivos version(int v) {
    Archivos a;
    a["Contents/MacOS/Brimharrow"] = "#!/bin/sh\n" + bytes("exe" + std::to_string(v), 3000);
    a["Contents/Info.plist"] = infoPlist(std::to_string(v) + ".0.0");
    a["Contents/Resources/Data/grande.bin"] = bytes("grande" + std::to_string(v), 12'000'000);
    for (int i = 0; i < 24; ++i) {
        // An update changes every third file.
        const int de = i % 3 == 0 ? v : 1;
        a["Contents/Resources/Data/p" + std::to_string(i)] =
            bytes("p" + std::to_string(i) + "-" + std::to_string(de), 20'000 + 9'000 * i);
    }
    return a;
}

pid_t lanzar(const fs::path& carpeta) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string programa = std::string(BRIMHARROW_BIN_DIR) + "/brimharrow-pruebas";
        freopen("/dev/null", "w", stdout);
        execl(programa.c_str(), programa.c_str(), "--prueba", carpeta.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int esperar(pid_t pid) {
    int estado = 0;
    waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

class Matar : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* n = std::getenv("BRIMHARROW_MATAR");
        veces = n ? std::max(1, std::atoi(n)) : 10;
        const char* s = std::getenv("BRIMHARROW_SEMILLA");
        semilla = s ? std::strtoull(s, nullptr, 10) : std::random_device{}();
        azar.seed(semilla);
        std::printf("semilla %llu\n", static_cast<unsigned long long>(semilla));
        std::fflush(stdout); // not to be copied into the children
    }

    // Every release file is absent or the content of one of `validas`; the marker names a release
    // only when every file is that release's.
    void comprobar(const std::vector<const Archivos*>& validas, const std::string& cuando) {
        const fs::path app = carpeta / "Juego/Brimharrow.app";
        std::map<const Archivos*, bool> entera;
        for (auto* v : validas)
            entera[v] = true;
        for (const auto& [ruta, _] : *validas.back()) {
            const fs::path f = app / ruta;
            std::error_code ec;
            const bool hay = fs::exists(f, ec);
            const std::string contenido = hay ? leer(f) : "";
            bool exacto = !hay;
            for (auto* v : validas) {
                const bool igual = hay && v->count(ruta) && v->at(ruta) == contenido;
                exacto = exacto || igual;
                if (!igual) entera[v] = false;
            }
            EXPECT_TRUE(exacto) << cuando << ": " << ruta << " holds bytes of no release";
        }
        const std::string marca = leer(carpeta / "instalado.json");
        for (std::size_t i = 0; i < validas.size(); ++i)
            if (marca.find("\"" + std::to_string(i + 1) + ".0.0\"") != std::string::npos)
                EXPECT_TRUE(entera[validas[i]])
                    << cuando << ": the marker names a release not wholly in place";
    }

    // Kills `veces` runs at random moments, checking after each; then one run to its end.
    void fase(const Manifiesto& man, const std::vector<const Archivos*>& validas, const std::string& nombre) {
        std::uniform_int_distribution<int> espera(5, 700);
        // The bytes the server sends for this phase's new contents, kills and final run together.
        std::map<std::string, std::int64_t> inicio;
        std::int64_t nuevos = 0;
        for (const auto& a : man.archivos)
            if (inicio.emplace(a.sha256, sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256))).second &&
                (validas.size() == 1 || !validas.front()->count(a.ruta.str()) ||
                 validas.front()->at(a.ruta.str()) != validas.back()->at(a.ruta.str())))
                nuevos += a.tamano;
        for (int i = 0; i < veces; ++i) {
            const pid_t pid = lanzar(carpeta);
            std::this_thread::sleep_for(std::chrono::milliseconds(espera(azar)));
            kill(pid, SIGKILL);
            esperar(pid);
            comprobar(validas, nombre + " kill " + std::to_string(i + 1));
        }
        // What is in place now must not be fetched again.
        std::map<std::string, std::int64_t> antes;
        std::set<std::string> enSitio;
        for (const auto& a : man.archivos) {
            antes[a.sha256] = sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256));
            if (leer(carpeta / "Juego/Brimharrow.app" / a.ruta) == validas.back()->at(a.ruta.str()))
                enSitio.insert(a.sha256);
        }
        ASSERT_EQ(esperar(lanzar(carpeta)), 0) << nombre;
        comprobar({validas.back()}, nombre + " finished");
        for (const auto& a : man.archivos) {
            EXPECT_EQ(leer(carpeta / "Juego/Brimharrow.app" / a.ruta), validas.back()->at(a.ruta.str()))
                << a.ruta;
            if (enSitio.count(a.sha256))
                EXPECT_EQ(sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256)), antes[a.sha256])
                    << nombre << ": " << a.ruta << " was in place and was fetched again";
        }
        EXPECT_FALSE(fs::exists(carpeta / "instalando.json"));
        std::int64_t servidos = 0;
        for (const auto& [sha, antesDeEmpezar] : inicio)
            servidos += sitio.http().bytesServidos(Sitio::rutaArchivo(sha)) - antesDeEmpezar;
        // A kill loses what was in flight: the server's last paced chunk in the socket and the block
        // the launcher held before writing it, for the one or two large files still downloading.
        // Starting each file again after a kill would waste a few MB at every kill instead.
        const std::int64_t enVuelo = static_cast<std::int64_t>(veces) * 512 * 1024;
        std::printf("%s: %lld bytes served for %lld bytes of new content\n", nombre.c_str(),
                    static_cast<long long>(servidos), static_cast<long long>(nuevos));
        std::fflush(stdout);
        EXPECT_LE(servidos, nuevos + nuevos / 100 + enVuelo) << nombre << ": bytes fetched twice";
    }

    Sitio sitio;
    CarpetaTemporal tmp;
    fs::path carpeta = tmp / "juego";
    int veces = 10;
    std::uint64_t semilla = 0;
    std::mt19937_64 azar;
};

TEST_F(Matar, InstalarYActualizarBajoSigkill) {
    const Archivos v1 = version(1), v2 = version(2);
    const Manifiesto m1 = sitio.publicar("1.0.0", v1);
    // Slow enough that kills land in every phase, downloads included.
    for (const auto& a : m1.archivos)
        sitio.http().lento(Sitio::rutaArchivo(a.sha256), 3'000'000);
    fase(m1, {&v1}, "install");

    const Manifiesto m2 = sitio.publicar("2.0.0", v2);
    for (const auto& a : m2.archivos)
        sitio.http().lento(Sitio::rutaArchivo(a.sha256), 3'000'000);
    fase(m2, {&v1, &v2}, "update");
}

} // namespace
