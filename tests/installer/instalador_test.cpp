// The installer as its callers use it: its report and pause, and whole runs end to end against an HTTPS
// test server of each test's own, on real files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "apoyo/esperar.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"
#include "installer/programa_embebido.hpp"
#include "platform/archivos.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A small game: executable, plist, engine data, level files, addressable bundles with a catalogue.
Archivos juego(const std::string& version) {
    Archivos a;
    a["Contents/MacOS/Brimharrow"] = "#!/bin/sh\n" + bytes("exe", 5000);
    a["Contents/Info.plist"] = infoPlist(version);
    a["Contents/Resources/Data/globalgamemanagers"] =
        std::string("UnityFS\0", 8) + "2022.3.21f1" + bytes("ggm", 3000);
    a["Contents/Resources/Data/a/level1.assets"] = bytes("level1", 300'000);
    a["Contents/Resources/Data/level2"] = bytes("level2", 120'000);
    a["Contents/PlugIns/libjuego.dylib"] = bytes("plugin", 40'000);
    a["Contents/Resources/Data/StreamingAssets/aa/catalog.json"] = "{\"v\":\"" + version + "\"}";
    for (int i = 1; i <= 4; ++i)
        a["Contents/Resources/Data/StreamingAssets/aa/StandaloneOSX/x_" + std::to_string(i) + ".bundle"] =
            bytes("bundle" + std::to_string(i), 10'000 * i);
    return a;
}

std::string shaDe(const Manifiesto& man, const std::string& ruta) {
    for (const auto& a : man.archivos)
        if (a.ruta == ruta) return a.sha256;
    return {};
}

std::int64_t totalDe(const Manifiesto& man) {
    std::int64_t n = 0;
    for (const auto& a : man.archivos)
        n += a.tamano;
    return n;
}

// The installer's report is its run's, with the pause it holds; a pause empties the run's speed window.
TEST(Pausa, SeVeEnElInformeYVaciaLaVentanaDeLaCorrida) {
    auto inst = Instalador::crear("/tmp/no-importa", sinRed(), Juego::brimharrow());
    const Instante t0 = Reloj::now();
    inst->corrida().empezar(3'000'000, 3);
    inst->corrida().sumarBajados(1'000'000, t0 - 1s);
    inst->corrida().sumarBajados(1'000'000, t0);
    EXPECT_GT(inst->informe().vel, 0);
    EXPECT_FALSE(inst->informe().pausado);

    inst->pausar(true);
    const Progreso p = inst->informe();
    EXPECT_TRUE(p.pausado);
    EXPECT_EQ(p.vel, 0);
    EXPECT_EQ(p.resta, -1);
    EXPECT_EQ(p.hecho, 2'000'000) << "what was done stays";
    inst->pausar(false);
    EXPECT_FALSE(inst->pausado());
    EXPECT_FALSE(inst->informe().pausado);
}

struct Instalacion : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal carpeta;
    std::shared_ptr<Instalador> inst =
        Instalador::crear(carpeta.ruta(), sitio.servidor(), Juego::brimharrow());
    std::vector<Progreso> informes;
    std::mutex m;

    void SetUp() override {
        inst->alProgreso = [this](const Progreso& p) {
            std::lock_guard l(m);
            informes.push_back(p);
        };
    }
    fs::path app(const std::string& ruta = "") const { return inst->app() / ruta; }
    std::int64_t servido(const Manifiesto& man, const std::string& ruta) {
        return sitio.http().bytesServidos(Sitio::rutaArchivo(shaDe(man, ruta)));
    }
    std::int64_t servidoTotal(const Manifiesto& man) {
        std::int64_t n = 0;
        std::set<std::string> vistos;
        for (const auto& a : man.archivos)
            if (vistos.insert(a.sha256).second) n += sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256));
        return n;
    }
    void esperaIgual(const Archivos& esperado) {
        for (const auto& [ruta, contenido] : esperado)
            EXPECT_EQ(leer(app(ruta)), contenido) << ruta;
    }
    // Every partial file below `raiz` holds a first part of its release file's content, nothing else:
    // what a download keeps for the next attempt. Returns how many there are.
    static int parcialesDelContenido(const fs::path& raiz, const fs::path& app, const Archivos& archivos) {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(raiz)) {
            const std::string nombre = e.path().filename().string();
            EXPECT_FALSE(nombre.starts_with(".bajando-")) << e.path();
            if (!nombre.ends_with(".parte")) continue;
            ++n;
            const std::string ruta = e.path().lexically_relative(app).generic_string();
            const auto contenido = archivos.find(ruta.substr(0, ruta.size() - 6));
            if (contenido == archivos.end()) {
                ADD_FAILURE() << "a partial file of no release file: " << e.path();
                continue;
            }
            const std::string parte = leer(e.path());
            EXPECT_TRUE(contenido->second.starts_with(parte)) << e.path() << " holds other bytes";
        }
        return n;
    }
    // A partial file of ours or a transfer's file of the client.
    bool hayParciales() const {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(carpeta.ruta(), ec), fin; it != fin; it.increment(ec)) {
            const std::string nombre = it->path().filename().string();
            if (nombre.ends_with(".parte") || nombre.starts_with(".bajando-")) return true;
        }
        return false;
    }
    // Starts the run on another thread; the future yields the failure text, or "" for success.
    std::future<std::string> enSegundoPlano(bool reparar = false) {
        return std::async(std::launch::async, [this, reparar]() -> std::string {
            try {
                inst->instalar("es", reparar);
                return "";
            } catch (const Fallo& f) {
                return f.depuracion();
            } catch (const Cancelado&) {
                return "cancelado";
            }
        });
    }
};

TEST_F(Instalacion, EnCarpetaVaciaInstalaYDejaLosArchivosDeEstado) {
    const Archivos archivos = juego("1.0.0");
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    // Reports from the ticker (total known) before the finishing phase: the run is under way.
    int enCurso = 0, marcasBien = 0;
    inst->alProgreso = [&](const Progreso& p) {
        std::lock_guard l(m);
        if (p.total > 0 && p.modo != Fase::fin) {
            ++enCurso;
            marcasBien += !fs::exists(carpeta / "instalado.json") && fs::exists(carpeta / "instalando.json");
        }
        informes.push_back(p);
    };

    inst->instalar("es");

    esperaIgual(archivos);
    EXPECT_GE(enCurso, 1) << "the ticker reports as soon as it starts";
    EXPECT_EQ(marcasBien, enCurso);
    EXPECT_TRUE(fs::exists(carpeta / "instalado.json"));
    EXPECT_TRUE(fs::exists(carpeta / "huellas.json"));
    EXPECT_TRUE(fs::exists(carpeta / "manifiesto.json"));
    EXPECT_FALSE(fs::exists(carpeta / "instalando.json"));
    EXPECT_EQ(inst->versionInstalada(), "1.0.0");
    EXPECT_FALSE(hayParciales());
    EXPECT_EQ(leer(carpeta / "Juego/Option.ini"),
              "[GAME_OPTION]\r\nOtherLangQuest=1\r\nQuestLang=SPN\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n");
    struct stat s {};
    ASSERT_EQ(::stat(app("Contents/MacOS/Brimharrow").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(app("Contents/PlugIns/libjuego.dylib").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0755u);

    const std::int64_t total = totalDe(man);
    EXPECT_EQ(servidoTotal(man), total) << "every byte fetched exactly once";
    ASSERT_FALSE(informes.empty());
    EXPECT_EQ(informes.front(), (Progreso{.modo = Fase::prep, .resta = -1, .porBajar = -1}));
    const Progreso& ultimo = informes.back();
    EXPECT_EQ(ultimo.modo, Fase::fin);
    EXPECT_EQ(ultimo.hecho, total);
    EXPECT_EQ(ultimo.archivos, static_cast<int>(man.archivos.size()));
    EXPECT_EQ(ultimo.porBajar, total);
    EXPECT_EQ(inst->corrida().hecho(), total);
}

TEST_F(Instalacion, SegundaCorridaNoBajaNiLeeNada) {
    const Archivos archivos = juego("1.0.0");
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    inst->instalar("es");
    const std::int64_t antes = servidoTotal(man);
    const int manifiestos = sitio.http().peticiones("/descargas/manifiestos/1.0.0.json");

    // Same size, other content, old modification time: only a read could notice.
    const fs::path nivel = app("Contents/Resources/Data/level2");
    struct stat s {};
    ::stat(nivel.c_str(), &s);
    escribir(nivel, bytes("otro", 120'000));
    timespec tiempos[2] = {s.st_atim, s.st_mtim};
    ::utimensat(AT_FDCWD, nivel.c_str(), tiempos, 0);

    informes.clear();
    inst->instalar("es");
    EXPECT_EQ(servidoTotal(man), antes);
    EXPECT_EQ(leer(nivel), bytes("otro", 120'000)) << "the file was read: the cache was not trusted";
    EXPECT_EQ(informes.back().porBajar, 0);
    EXPECT_EQ(sitio.http().peticiones("/descargas/manifiestos/1.0.0.json"), manifiestos)
        << "manifest from cache";

    // A repair reads every file and fetches the damaged one.
    inst->instalar("es", true);
    EXPECT_EQ(leer(nivel), archivos.at("Contents/Resources/Data/level2"));
    EXPECT_EQ(servidoTotal(man), antes + 120'000);
}

TEST_F(Instalacion, ArchivoTocadoSeLeeUnaVezYVuelveALaCache) {
    const Manifiesto man = sitio.publicar("1.0.0", juego("1.0.0"));
    inst->instalar("es");
    const std::int64_t antes = servidoTotal(man);
    const fs::path nivel = app("Contents/Resources/Data/a/level1.assets");
    fs::last_write_time(nivel, fs::last_write_time(nivel) + 5s);

    EXPECT_FALSE(inst->comprobacionRapida(man));
    inst->instalar("es");
    EXPECT_EQ(servidoTotal(man), antes);
    EXPECT_TRUE(inst->comprobacionRapida(man)) << "the cache records the new time";
}

TEST_F(Instalacion, ActualizacionReusaArchivosMovidosYContenidosRepetidos) {
    Archivos v1 = juego("1.0.0");
    sitio.publicar("1.0.0", v1);
    inst->instalar("es");

    // 1.1.0 moves level1 to another folder and also wants its content under a second name.
    Archivos v2 = v1;
    v2["Contents/Info.plist"] = juego("1.1.0")["Contents/Info.plist"];
    v2["Contents/Resources/Data/b/level1.assets"] = v2["Contents/Resources/Data/a/level1.assets"];
    v2["Contents/Resources/Data/b/copia.assets"] = v2["Contents/Resources/Data/a/level1.assets"];
    v2.erase("Contents/Resources/Data/a/level1.assets");
    v2["Contents/Resources/Data/nuevo.bin"] = bytes("nuevo", 7000);
    const Manifiesto man = sitio.publicar("1.1.0", v2);
    const std::int64_t antes = servido(man, "Contents/Resources/Data/b/level1.assets");

    inst->instalar("es");
    esperaIgual(v2);
    EXPECT_EQ(servido(man, "Contents/Resources/Data/b/level1.assets"), antes) << "reused, not downloaded";
    EXPECT_EQ(servido(man, "Contents/Resources/Data/nuevo.bin"), 7000);
    EXPECT_EQ(inst->versionInstalada(), "1.1.0");
}

TEST_F(Instalacion, ContenidoErroneoCuatroVecesLuegoBienCuentaUnaVez) {
    const Manifiesto man = sitio.publicar("1.0.0", juego("1.0.0"));
    const std::string ruta = "Contents/Resources/Data/level2";
    const std::string sha = shaDe(man, ruta);
    sitio.http().bytesErroneos(Sitio::rutaArchivo(sha), 4);

    inst->instalar("es");
    EXPECT_EQ(leer(app(ruta)), juego("1.0.0").at(ruta));
    EXPECT_EQ(sitio.http().peticiones(Sitio::rutaArchivo(sha)), 5);
    const std::int64_t total = totalDe(man);
    EXPECT_EQ(inst->corrida().hecho(), total) << "the bad attempts were taken back";
    EXPECT_EQ(inst->corrida().bajados(), total + 4 * 120'000) << "all traffic counts as downloaded";
}

TEST_F(Instalacion, ContenidoSiempreErroneoFallaSinDejarParcialesYLosDemasTerminan) {
    const Manifiesto man = sitio.publicar("1.0.0", juego("1.0.0"));
    const std::string ruta = "Contents/Resources/Data/level2";
    const std::string sha = shaDe(man, ruta);
    sitio.http().bytesErroneos(Sitio::rutaArchivo(sha), 1000);

    EXPECT_EQ(enSegundoPlano().get(), R"(red("huella distinta en Contents/Resources/Data/level2"))");
    EXPECT_EQ(sitio.http().peticiones(Sitio::rutaArchivo(sha)), 5);
    EXPECT_FALSE(hayParciales());
    EXPECT_FALSE(fs::exists(app(ruta)));
    EXPECT_EQ(leer(app("Contents/Resources/Data/a/level1.assets")),
              juego("1.0.0").at("Contents/Resources/Data/a/level1.assets"))
        << "the other workers finished their files";
    EXPECT_TRUE(inst->instalacionInterrumpida());
    EXPECT_FALSE(fs::exists(carpeta / "instalado.json"));
    EXPECT_EQ(inst->versionInstalada(), std::nullopt);
}

TEST_F(Instalacion, UnCuerpoMasLargoQueSuTamanoSeCortaEnCadaIntento) {
    const Manifiesto man = sitio.publicar("1.0.0", juego("1.0.0"));
    const std::string ruta = "Contents/Resources/Data/level2";
    const std::string sha = shaDe(man, ruta);
    // A server that keeps sending: the right bytes, then 64 MB more.
    escribir(sitio.raiz() / "descargas" / "archivos" / sha,
             juego("1.0.0").at(ruta) + std::string(64 << 20, 'x'));

    EXPECT_EQ(enSegundoPlano().get(),
              R"(red("respuesta de otro tamaño o rango en Contents/Resources/Data/level2"))");
    // Each attempt stops at the announced length, before a byte is written; what the server pushed
    // into the socket before the connection closed is all it got rid of.
    EXPECT_LT(sitio.http().bytesServidos(Sitio::rutaArchivo(sha)), std::int64_t{64} << 20);
    EXPECT_FALSE(hayParciales());
    EXPECT_FALSE(fs::exists(app(ruta)));
    EXPECT_EQ(inst->versionInstalada(), std::nullopt);
}

TEST_F(Instalacion, RepararNoSeFiaDelManifiestoGuardado) {
    const Archivos archivos = juego("1.0.0");
    sitio.publicar("1.0.0", archivos);
    inst->instalar("es");
    // Behind the launcher's back: a file replaced, the cached manifest edited to vouch for it, and
    // another entry removed from it so that its file looks like an extra.
    const std::string tocado = "Contents/Resources/Data/level2", quitado = "Contents/PlugIns/libjuego.dylib";
    escribir(app(tocado), "malo");
    auto guardado = decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json"));
    ASSERT_TRUE(guardado);
    auto& lista = guardado->manifiesto.archivos;
    for (auto& a : lista)
        if (a.ruta == tocado) a = ArchivoMan{tocado, sha256("malo"), 4};
    lista.erase(
        std::find_if(lista.begin(), lista.end(), [&](const ArchivoMan& a) { return a.ruta == quitado; }));
    escribir(carpeta / "manifiesto.json", codificar(*guardado));

    inst->instalar("es", true);
    EXPECT_EQ(leer(app(tocado)), archivos.at(tocado));
    EXPECT_EQ(leer(app(quitado)), archivos.at(quitado));
    // The repair put the server's manifest back in the cache.
    EXPECT_NE(leer(carpeta / "manifiesto.json").find(quitado), std::string::npos);
}

TEST_F(Instalacion, CadaFalloDeDiscoNombraSuRuta) {
    sitio.publicar("1.0.0", juego("1.0.0"));
    struct Caso {
        const char* que;
        std::function<void(const fs::path&)> preparar;
        std::string ruta; // below the install folder
    } casos[] = {
        {"a file where the game folder goes", [](const fs::path& c) { escribir(c / "Juego", "x"); },
         "Juego/Brimharrow.app"},
        {"a file where a folder of the release goes",
         [](const fs::path& c) { escribir(c / "Juego/Brimharrow.app/Contents/PlugIns", "x"); },
         "Juego/Brimharrow.app/Contents/PlugIns"},
        {"a folder where the settings file goes",
         [](const fs::path& c) { fs::create_directories(c / "Juego/Option.ini/x"); }, "Juego/Option.ini"},
        {"a folder where the marker goes",
         [](const fs::path& c) { fs::create_directories(c / "instalado.json/x"); }, "instalado.json"},
        {"a FIFO where the settings file goes",
         [](const fs::path& c) {
             fs::create_directories(c / "Juego");
             ASSERT_EQ(::mkfifo((c / "Juego/Option.ini").c_str(), 0600), 0);
         },
         "Juego/Option.ini"},
        {"a settings file far too large",
         [](const fs::path& c) { escribir(c / "Juego/Option.ini", std::string(2 << 20, ';')); },
         "Juego/Option.ini"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        CarpetaTemporal otra;
        c.preparar(otra.ruta());
        try {
            Instalador::crear(otra.ruta(), sitio.servidor(), Juego::brimharrow())->instalar("es");
            ADD_FAILURE() << "no failure";
        } catch (const Fallo& f) {
            EXPECT_EQ(f.clave(), "disco");
            EXPECT_EQ(f.detalle().rfind((otra / c.ruta).string() + ": ", 0), 0u) << f.detalle();
        }
        if (std::string(c.que) == "a settings file far too large") {
            EXPECT_EQ(leer(otra / c.ruta), std::string(2 << 20, ';')) << "left as it was";
        }
    }
}

// A FIFO where the run expects a file of its own: opening one for reading would wait for a writer
// that never comes. The run goes on and leaves a regular file there.
TEST_F(Instalacion, UnaFifoEnLugarDeUnArchivoNoCuelgaLaCorrida) {
    Archivos archivos = juego("1.0.0");
    archivos["Contents/Resources/Data/vacio.dat"] = "";
    sitio.publicar("1.0.0", archivos);
    const struct {
        const char* que;
        fs::path ruta;
        bool reparar;
    } casos[] = {
        {"the fingerprint cache", carpeta / "huellas.json", false},
        {"a zero-length release file", app("Contents/Resources/Data/vacio.dat"), false},
        {"a zero-length release file, on repair", app("Contents/Resources/Data/vacio.dat"), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        inst->instalar("es");
        fs::remove(c.ruta);
        ASSERT_EQ(::mkfifo(c.ruta.c_str(), 0600), 0);
        auto corrida = enSegundoPlano(c.reparar);
        ASSERT_EQ(corrida.wait_for(60s), std::future_status::ready) << "the run hangs on the FIFO";
        EXPECT_EQ(corrida.get(), "");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.ruta)));
    }
    esperaIgual(archivos);
}

// Everything below a folder, path -> (content, permission bits), links as "-> target".
std::map<std::string, std::pair<std::string, unsigned>> inventarioDe(const fs::path& raiz) {
    std::map<std::string, std::pair<std::string, unsigned>> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        const auto rel = e.path().lexically_relative(raiz).generic_string();
        if (e.is_symlink())
            r[rel] = {"-> " + fs::read_symlink(e.path()).string(), 0};
        else if (e.is_regular_file())
            r[rel] = {leer(e.path()), static_cast<unsigned>(fs::symlink_status(e.path()).permissions())};
    }
    return r;
}

TEST_F(Instalacion, LosEnlacesDentroDelJuegoNoLlevanFuera) {
    const Archivos archivos = juego("1.0.0");
    sitio.publicar("1.0.0", archivos);
    const std::string app = "Juego/Brimharrow.app/";
    struct Caso {
        const char* que;
        std::string enlace; // below the install folder, pointing at the outside folder (or a file in it)
        Archivos fuera;     // what the outside folder holds
        std::string destino = "";
    } casos[] = {
        {"a code folder",
         app + "Contents/PlugIns",
         {{"viejo.dylib", "extra"}, {"libjuego.dylib", archivos.at("Contents/PlugIns/libjuego.dylib")}}},
        {"a data folder", app + "Contents/Resources/Data", {{"suyo.txt", "de otro"}}},
        {"the game folder", "Juego", {{"suyo.txt", "de otro"}}},
        {"a file with the right content",
         app + "Contents/Resources/Data/level2",
         {{"level2", archivos.at("Contents/Resources/Data/level2")}},
         "level2"},
        {"the executable with the right content",
         app + "Contents/MacOS/Brimharrow",
         {{"Brimharrow", archivos.at("Contents/MacOS/Brimharrow")}},
         "Brimharrow"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        CarpetaTemporal instalacion, fuera;
        for (const auto& [ruta, contenido] : c.fuera) {
            escribir(fuera / ruta, contenido);
            fs::permissions(fuera / ruta, static_cast<fs::perms>(0644));
        }
        const auto antes = inventarioDe(fuera.ruta());
        fs::create_directories((instalacion / c.enlace).parent_path());
        fs::create_symlink(fuera / c.destino, instalacion / c.enlace);

        auto otro = Instalador::crear(instalacion.ruta(), sitio.servidor(), Juego::brimharrow());
        otro->instalar("es");
        EXPECT_EQ(inventarioDe(fuera.ruta()), antes) << "the outside folder was read, written or changed";
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(instalacion / c.enlace)));
        for (const auto& [ruta, contenido] : archivos)
            EXPECT_EQ(leer(otro->app() / ruta), contenido) << ruta;
        EXPECT_EQ(otro->versionInstalada(), "1.0.0");
    }
}

// Another program in the install folder puts a link where a folder of the release goes after the
// run's sweep of links (while the first downloads run): nothing is written through it, the run
// stops naming the path, and the next run puts the folder back.
TEST_F(Instalacion, UnEnlacePuestoDuranteLaCorridaNoLlevaFuera) {
    Archivos archivos = juego("1.0.0");
    for (int i = 0; i < 6; ++i)
        archivos["Contents/Resources/Data/grandes/g" + std::to_string(i)] =
            bytes("g" + std::to_string(i), 400'000);
    archivos["Contents/Resources/Data/tarde/t"] = "el último";
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    // The six largest go first and hold every worker for a while; the small ones wait for them.
    for (int i = 0; i < 6; ++i)
        sitio.http().retrasar(
            Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/grandes/g" + std::to_string(i))), 400ms);
    CarpetaTemporal fuera;
    auto corrida = enSegundoPlano();
    ASSERT_TRUE(esperarHasta([&] { return fs::exists(app("Contents/Resources/Data/grandes/g0.parte")); }));
    fs::create_directories(app("Contents/Resources/Data"));
    fs::create_directory_symlink(fuera.ruta(), app("Contents/Resources/Data/tarde"));

    ASSERT_EQ(corrida.wait_for(60s), std::future_status::ready);
    const std::string fallo = corrida.get();
    EXPECT_TRUE(fs::is_empty(fuera.ruta())) << "written through the link";
    EXPECT_NE(fallo.find("tarde"), std::string::npos) << "the failure names the path: " << fallo;

    sitio.http().restablecer();
    inst->instalar("es");
    EXPECT_TRUE(fs::is_empty(fuera.ruta()));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(app("Contents/Resources/Data/tarde"))));
    esperaIgual(archivos);
}

TEST_F(Instalacion, PausaConservaLoRecibidoYLaReanudacionPideSoloElResto) {
    Archivos archivos = juego("1.0.0");
    archivos["Contents/Resources/Data/grande.bin"] = bytes("grande", 1'500'000);
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    const std::string url = Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/grande.bin"));
    const fs::path parte = app("Contents/Resources/Data/grande.bin.parte");
    sitio.http().lento(url, 400'000);

    auto corrida = enSegundoPlano();
    // Far enough in that what must be kept is well past the block that may still be on its way.
    ASSERT_TRUE(esperarHasta([&] { return sitio.http().bytesServidos(url) > 600'000; }));
    const std::int64_t hechoAntes = inst->corrida().hecho();
    const std::int64_t enviados = sitio.http().bytesServidos(url);
    inst->pausar(true);
    EXPECT_EQ(inst->informe().vel, 0);
    // What the server had sent before the pause reaches the partial file, but for at most a block
    // (256 KiB) that was still on its way.
    const auto guardados = [&] {
        std::error_code ec;
        const auto n = fs::file_size(parte, ec);
        return ec ? std::int64_t{0} : static_cast<std::int64_t>(n);
    };
    EXPECT_TRUE(esperarHasta([&] { return guardados() >= enviados - 256 * 1024; }))
        << "what arrived is kept: " << guardados() << " of " << enviados << " bytes sent";
    const std::string guardado = leer(parte);
    EXPECT_TRUE(archivos.at("Contents/Resources/Data/grande.bin").starts_with(guardado));
    EXPECT_GE(inst->corrida().hecho(), hechoAntes) << "progress never goes back";
    sitio.http().restablecer();
    inst->pausar(false);

    EXPECT_EQ(corrida.get(), "");
    EXPECT_EQ(leer(app("Contents/Resources/Data/grande.bin")),
              archivos.at("Contents/Resources/Data/grande.bin"));
    EXPECT_EQ(sitio.http().peticiones(url), 1)
        << "the held download went on where it was: nothing asked for again";
    EXPECT_EQ(sitio.http().bytesServidos(url), 1'500'000) << "not a byte wasted";
    const std::int64_t total = totalDe(man);
    EXPECT_EQ(inst->corrida().hecho(), total);
    std::lock_guard l(m);
    for (std::size_t i = 1; i < informes.size(); ++i)
        EXPECT_GE(informes[i].hecho, informes[i - 1].hecho) << "report " << i;
}

TEST_F(Instalacion, CancelarDuranteUnaDescargaOUnaEsperaDeReintento) {
    Archivos archivos = juego("1.0.0");
    archivos["Contents/Resources/Data/grande.bin"] = bytes("grande", 1'500'000);
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    const std::string sha = shaDe(man, "Contents/Resources/Data/grande.bin");

    sitio.http().lento(Sitio::rutaArchivo(sha), 100'000);
    auto corrida = enSegundoPlano();
    ASSERT_TRUE(esperarHasta([&] { return sitio.http().bytesServidos(Sitio::rutaArchivo(sha)) > 50'000; }));
    inst->cancelar();
    EXPECT_EQ(corrida.get(), "cancelado");
    // The slow file keeps what it got; so may others still on their way at the cancel (a slow machine
    // has some): every partial file holds a prefix of its own content.
    EXPECT_GE(parcialesDelContenido(carpeta.ruta(), app(), archivos), 1);
    EXPECT_TRUE(fs::exists(app("Contents/Resources/Data/grande.bin.parte")))
        << "the cancelled file keeps its bytes";
    EXPECT_TRUE(fs::exists(carpeta / "instalando.json"));
    EXPECT_FALSE(fs::exists(carpeta / "instalado.json"));

    // A second installer for the same folder waits to retry a failing file; a cancel ends the wait.
    auto otro = Instalador::crear(carpeta.ruta(), sitio.servidor(), Juego::brimharrow());
    sitio.http().restablecer();
    sitio.http().forzarEstado(Sitio::rutaArchivo(sha), 500);
    const int pedidas = sitio.http().peticiones(Sitio::rutaArchivo(sha));
    auto segunda = std::async(std::launch::async, [&]() -> std::string {
        try {
            otro->instalar("es");
        } catch (const Cancelado&) {
            return "cancelado";
        } catch (const Fallo& f) {
            return f.depuracion();
        }
        return "";
    });
    ASSERT_TRUE(
        esperarHasta([&] { return sitio.http().peticiones(Sitio::rutaArchivo(sha)) - pedidas >= 2; }));
    otro->cancelar();
    EXPECT_EQ(segunda.get(), "cancelado");

    // A cancelled installer stays cancelled: its next run ends in the comparison.
    EXPECT_THROW(otro->instalar("es"), Cancelado);
}

TEST_F(Instalacion, BorraBundlesViejosYCodigoSobrante) {
    sitio.publicar("1.0.0", juego("1.0.0"));
    inst->instalar("es");
    const fs::path viejo = app("Contents/Resources/Data/StreamingAssets/aa/StandaloneOSX/viejo.bundle");
    const fs::path extra = app("Contents/PlugIns/Viejo.bundle/Contents/Info.plist");
    const fs::path datos = app("Contents/Resources/Otro/notas.txt");
    escribir(viejo, "v");
    escribir(extra, "p");
    escribir(datos, "d");

    inst->instalar("es");
    EXPECT_FALSE(fs::exists(viejo));
    EXPECT_FALSE(fs::exists(extra));
    EXPECT_TRUE(fs::exists(datos)) << "files outside the code folders stay";
}

TEST_F(Instalacion, EjecutableDelServidorCuandoLaListaNoLoTrae) {
    const Archivos archivos = juego("1.0.0");
    Manifiesto man = sitio.publicar("1.0.0", archivos);
    // Move the executable from the list to the separate entry.
    auto it = std::find_if(man.archivos.begin(), man.archivos.end(),
                           [](const ArchivoMan& a) { return a.ruta == "Contents/MacOS/Brimharrow"; });
    man.ejecutable = *it;
    man.archivos.erase(it);
    sitio.reemplazarManifiesto("1.0.0", codificar(man));

    inst->instalar("es");
    EXPECT_EQ(leer(app("Contents/MacOS/Brimharrow")), archivos.at("Contents/MacOS/Brimharrow"));
    EXPECT_EQ(informes.back().totalArchivos, static_cast<int>(man.archivos.size()) + 1);
}

TEST_F(Instalacion, EjecutablePropioDelLanzadorCuandoElServidorNoLoTiene) {
    ASSERT_TRUE(ProgramaEmbebido::delLanzador()) << "the build puts the sample game in resources/programa";
    Archivos archivos = juego("1.0.0");
    archivos.erase("Contents/MacOS/Brimharrow");
    sitio.publicar("1.0.0", archivos);

    inst->instalar("es");
    EXPECT_EQ(leer(app("Contents/MacOS/Brimharrow")), ProgramaEmbebido::delLanzador()->bytes);
    EXPECT_EQ(inst->versionInstalada(), "1.0.0");
}

TEST_F(Instalacion, JuegoAbiertoNoTocaNada) {
    sitio.publicar("1.0.0", juego("1.0.0"));
    inst->instalar("es");
    const int antes = sitio.http().peticiones("/descargas/version.json");
    fs::copy_file("/bin/sleep", app("Contents/MacOS/Brimharrow"), fs::copy_options::overwrite_existing);
    pid_t pid = fork();
    if (pid == 0) {
        execl(app("Contents/MacOS/Brimharrow").c_str(), "Brimharrow", "30", nullptr);
        _exit(127);
    }
    ASSERT_TRUE(esperarHasta([&] { return inst->juegoAbierto(); }));
    try {
        inst->instalar("es");
        ADD_FAILURE() << "installed over a running game";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.caso(), Fallo::Caso::abierto);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(sitio.http().peticiones("/descargas/version.json"), antes) << "no network before the check";
    EXPECT_TRUE(fs::exists(carpeta / "instalado.json"));
}

TEST_F(Instalacion, ServidorInalcanzableConservaLaInstalacion) {
    sitio.publicar("1.0.0", juego("1.0.0"));
    inst->instalar("es");
    sitio.http().forzarEstado("/descargas/version.json", 503);
    EXPECT_EQ(enSegundoPlano().get(), R"(red("version.json: 503"))");
    EXPECT_EQ(inst->versionInstalada(), "1.0.0");
    EXPECT_FALSE(inst->instalacionInterrumpida());
}

} // namespace

// One run per folder: while a run holds it (paused mid-download here), a run of another installer on
// the same folder fails at once naming the folder, and writes nothing; afterwards the folder is free.
TEST_F(Instalacion, DosCorridasEnUnaCarpetaLaSegundaFallaAlMomento) {
    const Archivos archivos = juego("1.0.0");
    sitio.publicar("1.0.0", archivos);
    inst->pausar(true);
    auto primera = enSegundoPlano();
    ASSERT_TRUE(esperarHasta([&] { return inst->modo() == Fase::desc; }));

    auto otro = Instalador::crear(carpeta.ruta(), sitio.servidor(), Juego::brimharrow());
    try {
        otro->instalar("en");
        ADD_FAILURE() << "the second run went ahead";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "otro");
        EXPECT_EQ(f.detalle(), "carpeta en uso por otro lanzador: " + carpeta.ruta().string());
        EXPECT_TRUE(f.carpetaEnUso()) << "said without the text";
    }
    // At once, without waiting: the first run, paused, cannot let go of the folder, and the second
    // asked the server for nothing.
    EXPECT_EQ(primera.wait_for(0s), std::future_status::timeout) << "the first run still holds the folder";
    EXPECT_EQ(sitio.http().peticiones("/descargas/version.json"), 1);

    inst->pausar(false);
    EXPECT_EQ(primera.get(), "");
    esperaIgual(archivos);
    EXPECT_NO_THROW(otro->instalar("en")) << "the lock goes with the run";
}

namespace {
// Every file below `raiz`, path -> content, for checking that nothing there changed.
std::map<std::string, std::string> inventario(const fs::path& raiz) {
    std::map<std::string, std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz))
        if (e.is_regular_file()) r[fs::relative(e.path(), raiz).string()] = leer(e.path());
    return r;
}
} // namespace

// A server that misbehaves on seven release files, each a different way, while several runs install
// into folders of their own. Whatever it does, a run fails with one of those faults, leaves no
// partial file, puts no byte of a misbehaving file at its final path, touches nothing beside its
// folder, and once the server behaves the next run completes the install exactly.
TEST_F(Instalacion, ServidorHostilNuncaDejaBytesSinVerificar) {
    Archivos archivos = juego("1.0.0");
    auto hostil = [](int i) { return "Contents/Resources/Data/hostil" + std::to_string(i); };
    for (int i = 0; i < 7; ++i)
        archivos[hostil(i)] = bytes("h" + std::to_string(i), 20'000);
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    auto url = [&](int i) { return Sitio::rutaArchivo(shaDe(man, hostil(i))); };
    const fs::path largo = sitio.raiz() / ("descargas/archivos/" + shaDe(man, hostil(6)));

    sitio.http().forzarEstado(url(0), 404);
    sitio.http().forzarEstado(url(1), 204);          // no body at all
    sitio.http().rangos(url(2), {.sinPedir = true}); // a range nobody asked for
    sitio.http().redirigir(url(3), url(4));
    sitio.http().cortar(url(4), 1000);
    sitio.http().bytesErroneos(url(5), 1000);
    escribir(largo, archivos.at(hostil(6)) + std::string(8 << 20, 'x')); // a body past its size
    const std::regex fallos(
        R"re(red\("estado (404|204|302)"\))re"
        R"re(|red\("transfer closed with \d+ bytes remaining to read"\))re"
        R"re(|.*Contents/Resources/Data/hostil5.*)re"
        R"re(|red\("respuesta de otro tamaño o rango en Contents/Resources/Data/hostil[26]"\))re");

    CarpetaTemporal base;
    escribir(base / "vecino" / "guardado.txt", "del jugador");
    const auto vecino = inventario(base / "vecino");
    std::vector<std::shared_ptr<Instalador>> instaladores;
    std::vector<std::future<std::string>> corridas;
    for (int i = 0; i < 4; ++i) {
        auto I =
            Instalador::crear(base / ("carpeta" + std::to_string(i)), sitio.servidor(), Juego::brimharrow());
        instaladores.push_back(I);
        corridas.push_back(std::async(std::launch::async, [I]() -> std::string {
            try {
                I->instalar("es");
                return "HECHO";
            } catch (const Fallo& f) {
                return f.depuracion();
            }
        }));
    }
    for (std::size_t i = 0; i < instaladores.size(); ++i) {
        const std::string fallo = corridas[i].get();
        EXPECT_TRUE(std::regex_match(fallo, fallos)) << fallo;
        const fs::path app = instaladores[i]->app();
        for (const auto& [ruta, contenido] : archivos)
            if (fs::exists(app / ruta)) {
                EXPECT_EQ(leer(app / ruta), contenido) << ruta;
            }
        for (int h = 0; h < 7; ++h)
            EXPECT_FALSE(fs::exists(app / hostil(h))) << hostil(h);
        EXPECT_EQ(instaladores[i]->versionInstalada(), std::nullopt);
    }
    // What stays is what a cut connection brought of the right content, kept for the next run.
    for (const auto& I : instaladores)
        parcialesDelContenido(I->carpeta(), I->app(), archivos);
    EXPECT_EQ(inventario(base / "vecino"), vecino);

    sitio.http().restablecer();
    escribir(largo, archivos.at(hostil(6)));
    for (const auto& I : instaladores) {
        EXPECT_NO_THROW(I->instalar("es"));
        for (const auto& [ruta, contenido] : archivos)
            EXPECT_EQ(leer(I->app() / ruta), contenido) << ruta;
    }
}
