// Play through the controller: the release's version asked for first, the launcher staying open
// while the game runs and watching it, a game running from elsewhere as a state, and closing the
// window while an order runs. The fake host and the main queue's clock, as the controller's tests.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "accounts/servidor_cuentas.hpp"
#include "anfitrion_falso.hpp"
#include "apoyo/sitio.hpp"
#include "platform/archivos.hpp"

extern char** environ;

namespace brimharrow::prueba {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
namespace fs = std::filesystem;

Archivos juego(const std::string& version) {
    Archivos a;
    a["Contents/MacOS/Brimharrow"] = "#!/bin/sh\n" + bytes("exe", 3000);
    a["Contents/Info.plist"] = infoPlist(version);
    a["Contents/Resources/Data/level1"] = bytes("nivel" + version, 200'000);
    return a;
}

// The kinds of the messages, with the screen and game of each "estado" and the key of each notice,
// progress collapsed, release notes left out.
std::vector<std::string> resumen(const std::vector<json>& mensajes, std::size_t desde = 0) {
    std::vector<std::string> r;
    for (std::size_t i = desde; i < mensajes.size(); ++i) {
        const auto& m = mensajes[i];
        std::string t = m.value("t", "");
        if (t == "novedades") continue;
        if (t == "estado") t += "(" + m.value("pantalla", "") + "," + m.value("juego", "") + ")";
        if (t == "aviso" || t == "error") t += "(" + m.value("clave", "") + ")";
        if (t == "progreso" && !r.empty() && r.back() == "progreso") continue;
        r.push_back(t);
    }
    return r;
}

// The game the watched start "runs": the test ends it, as it likes.
class JuegoFalso {
  public:
    EsperarJuego esperar() {
        return [this](std::stop_token parar) -> std::optional<plataforma::FinHijo> {
            std::unique_lock l(m_);
            while (!fin_) {
                if (parar.stop_requested()) return std::nullopt;
                cv_.wait_for(l, milliseconds(10));
            }
            return std::exchange(fin_, std::nullopt);
        };
    }
    void terminar(plataforma::FinHijo fin) {
        std::lock_guard l(m_);
        fin_ = fin;
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<plataforma::FinHijo> fin_;
};

// The game of `exe` running (a copy of /bin/sleep), started by someone else; killed at the end.
class JuegoDeFuera {
  public:
    explicit JuegoDeFuera(const fs::path& exe) {
        fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, static_cast<fs::perms>(0755));
        std::string ruta = exe.string(), segundos = "60";
        char* argv[] = {ruta.data(), segundos.data(), nullptr};
        if (::posix_spawn(&pid_, ruta.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~JuegoDeFuera() { terminar(); }
    void terminar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool enMarcha() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

class AlJugar : public ::testing::Test {
  protected:
    void SetUp() override {
        sitio.publicar("1.0.0", juego("1.0.0"));
        instalarEn(banco.dir / "datos" / "Brimharrow", sitio.servidor());
    }

    // The controller, signed in, with "keep the launcher open while playing" as given, after "listo".
    Programa& crear(bool quedarse) {
        if (quedarse) banco.preferencias().poner("quedarse", "si");
        auto& p = banco.crear([&](Entorno& e) {
            e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json");
            e.abrirJuego = [this](const fs::path&, const plataforma::Variables&) {
                ++sueltos;
                return std::error_code();
            };
            e.abrirJuegoVigilado = [this](const fs::path&, const plataforma::Variables&,
                                          EsperarJuego& esperar) {
                ++vigilados;
                esperar = falso.esperar();
                return std::error_code();
            };
        });
        p.recibir({{"a", "api"},
                   {"id", 1},
                   {"metodo", "POST"},
                   {"ruta", "/api/entrar"},
                   {"cuerpo", {{"correo", "prueba@brimharrow.test"}, {"clave", "brimharrow-prueba"}}}});
        p.recibir({{"a", "listo"}});
        banco.calmar();
        EXPECT_EQ(banco.host->de("api").at(0)["estado"], 200);
        banco.host->mensajes.clear();
        return p;
    }

    // Play, up to the game's start (or the launch's end).
    void jugar() {
        auto& p = *banco.programa;
        p.recibir({{"a", "jugar"}});
        banco.esperar([&] {
            return p.situacion().juegoEnMarcha() ||
                   (p.trabajosEnCurso() == 0 && !p.situacion().ordenEnMarcha());
        });
        banco.cola->procesar();
    }
    // Until nothing is in flight but the wait for the game's end.
    void calmar() {
        auto& p = *banco.programa;
        banco.esperar([&] {
            return !p.situacion().ordenEnMarcha() &&
                   p.trabajosEnCurso() == (p.situacion().es<situacion::Jugando>() ? 1 : 0);
        });
        banco.cola->procesar();
    }

    int consultas() { return sitio.http().peticiones("/descargas/version.json"); }

    // Declared before the bench: the controller's threads wait on it until the bench stops them.
    JuegoFalso falso;
    std::atomic<int> sueltos = 0, vigilados = 0;
    Sitio sitio;
    ServidorCuentas cuentas;
    Banco banco{sitio.servidor()};
};

// By default the launcher leaves once the game is up, as before; the version is asked for first.
TEST_F(AlJugar, PorDefectoPreguntaLaVersionAbreElJuegoYSeVa) {
    crear(false);
    jugar();
    EXPECT_EQ(consultas(), 3)
        << "the install made before, the start's check, then one small request before Play";
    EXPECT_EQ(sueltos, 1);
    EXPECT_EQ(vigilados, 0);
    EXPECT_TRUE(banco.host->de("estado").empty() ||
                banco.host->de("estado").back().value("juego", "") != "jugando");
    banco.cola->avanzar(milliseconds(1200));
    EXPECT_EQ(banco.host->salidas, 1);
}

// A newer release published since the launcher last looked: installed first, then the game starts,
// and the page is told both.
TEST_F(AlJugar, UnaVersionNuevaSeInstalaAntesDeJugar) {
    auto& p = crear(false);
    sitio.publicar("1.1.0", juego("1.1.0"));
    p.recibir({{"a", "jugar"}});
    ASSERT_TRUE(banco.esperarMensaje([](const json& m) { return m.value("t", "") == "antesDeJugar"; }));
    EXPECT_EQ(sueltos, 0) << "not before the update";
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes),
              (std::vector<std::string>{"antesDeJugar", "progreso", "estado(principal,abriendo)"}));
    EXPECT_EQ(banco.host->de("antesDeJugar")[0], (json{{"t", "antesDeJugar"}, {"version", "1.1.0"}}));
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.1.0");
    EXPECT_EQ(p.situacion().ultimaOrden(), Orden::actualizar);
    EXPECT_EQ(sueltos, 1) << "the game started once the update was done";
    EXPECT_TRUE(banco.host->avisos.empty()) << "the game says it";
    banco.cola->avanzar(milliseconds(1200));
    EXPECT_EQ(banco.host->salidas, 1);
}

// A failed update before Play: its failure shows, and no game starts.
TEST_F(AlJugar, UnaActualizacionQueFallaNoAbreElJuego) {
    auto& p = crear(false);
    const auto man = sitio.publicar("1.1.0", juego("1.1.0"));
    for (const auto& a : man.archivos)
        sitio.http().forzarEstado(Sitio::rutaArchivo(a.sha256), 404);
    jugar();
    EXPECT_FALSE(banco.host->de("error").empty()) << ::testing::PrintToString(resumen(banco.host->mensajes));
    EXPECT_EQ(sueltos, 0);
    EXPECT_NE(p.instalador()->versionInstalada(), "1.1.0");
    EXPECT_FALSE(banco.host->de("antesDeJugar").empty());
    EXPECT_TRUE(banco.host->avisos.empty() || banco.host->avisos.back().first.starts_with("No se pudo"));
}

// Offline, Play goes on with what is installed, as before the check existed: nothing on the page.
TEST_F(AlJugar, SinServidorSeJuegaConLoInstalado) {
    crear(false);
    sitio.http().forzarEstado("/descargas/version.json", 503);
    jugar();
    EXPECT_EQ(sueltos, 1);
    EXPECT_EQ(resumen(banco.host->mensajes), std::vector<std::string>{});
}

// A server that does not answer holds Play back at most `plazoAntesDeJugar`.
TEST_F(AlJugar, UnServidorQueNoContestaNoRetienePlay) {
    crear(false);
    sitio.http().retrasar("/descargas/version.json", seconds(3));
    banco.programa->recibir({{"a", "jugar"}});
    banco.cola->avanzar(Programa::plazoAntesDeJugar - milliseconds(100));
    EXPECT_EQ(sueltos, 0);
    banco.cola->avanzar(milliseconds(100));
    ASSERT_TRUE(banco.esperar([&] { return sueltos == 1; }));
    banco.calmar();
    EXPECT_EQ(sueltos, 1) << "the late answer starts nothing more";
    EXPECT_TRUE(banco.host->de("antesDeJugar").empty());
}

// Staying open: "jugando" while the game runs, the main screen again when it ends.
TEST_F(AlJugar, AbiertoMientrasSeJuegaYDeVueltaAlTerminar) {
    auto& p = crear(true);
    jugar();
    EXPECT_EQ(vigilados, 1);
    EXPECT_EQ(sueltos, 0);
    EXPECT_TRUE(p.situacion().es<situacion::Jugando>());
    EXPECT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"estado(principal,jugando)"}));
    EXPECT_EQ(banco.host->de("estado").back()["quedarse"], true);
    // Play again is nothing while it runs.
    p.recibir({{"a", "jugar"}});
    calmar();
    EXPECT_EQ(vigilados, 1);
    banco.cola->avanzar(minutes(5));
    EXPECT_EQ(banco.host->salidas, 0) << "the launcher stays";
    banco.host->mensajes.clear();
    falso.terminar({});
    ASSERT_TRUE(banco.esperar([&] { return p.situacion().es<situacion::Libre>(); }));
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"estado(principal,listo)"}))
        << "a game that ran a while and ended well: no word";
}

// A game that leaves at once or ends badly is never a silent return, nor a stuck "jugando".
TEST_F(AlJugar, UnJuegoQueSeCierraEnSeguidaOFallaLoDice) {
    struct Caso {
        seconds tras;
        plataforma::FinHijo fin;
        std::vector<std::string> mensajes;
    };
    const Caso casos[] = {
        {seconds(1), {}, {"estado(principal,listo)", "aviso(juegoBreve)"}},
        {seconds(1), {.senal = SIGSEGV}, {"estado(principal,listo)", "aviso(juegoFallo)"}},
        {seconds(30), {.codigo = 3}, {"estado(principal,listo)", "aviso(juegoFallo)"}},
        {seconds(30), {.senal = SIGABRT}, {"estado(principal,listo)", "aviso(juegoFallo)"}},
        {seconds(30), {}, {"estado(principal,listo)"}},
    };
    auto& p = crear(true);
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.tras.count()) + " s, code " + std::to_string(c.fin.codigo) +
                     ", signal " + std::to_string(c.fin.senal));
        jugar();
        ASSERT_TRUE(p.situacion().es<situacion::Jugando>());
        banco.cola->avanzar(c.tras);
        banco.host->mensajes.clear();
        falso.terminar(c.fin);
        ASSERT_TRUE(banco.esperar([&] { return p.situacion().es<situacion::Libre>(); }));
        banco.calmar();
        EXPECT_EQ(resumen(banco.host->mensajes), c.mensajes);
    }
}

// A game whose first process starts the real one and leaves at once (a launcher script) is still
// running: watched until its processes are gone, then the main screen comes back, with no word of
// a game that closed right after it opened.
TEST_F(AlJugar, UnJuegoQueArrancaOtroProcesoYSaleSigueVigilado) {
    auto& p = crear(true);
    jugar();
    ASSERT_TRUE(p.situacion().es<situacion::Jugando>());
    JuegoDeFuera real(p.instalador()->ejecutable());
    ASSERT_TRUE(real.enMarcha());
    ASSERT_TRUE(banco.esperar([&] { return p.instalador()->juegoAbierto(); }));
    banco.cola->avanzar(seconds(1));
    banco.host->mensajes.clear();
    falso.terminar({});
    ASSERT_TRUE(banco.esperar([&] { return p.trabajosEnCurso() == 0; }));
    banco.cola->procesar();
    banco.cola->avanzar(VigiaJuego::cadaVistazo * 6);
    banco.calmar();
    EXPECT_TRUE(p.situacion().es<situacion::Jugando>()) << "the real game still runs";
    EXPECT_TRUE(resumen(banco.host->mensajes).empty());
    real.terminar();
    banco.cola->avanzar(VigiaJuego::cadaVistazo);
    banco.calmar();
    EXPECT_TRUE(p.situacion().es<situacion::Libre>());
    EXPECT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"estado(principal,listo)"}));
}

// While the game runs the launcher changes nothing of it; a release that came meanwhile is
// installed once the game ends.
TEST_F(AlJugar, MientrasSeJuegaNoSeActualiza) {
    auto& p = crear(true);
    jugar();
    sitio.publicar("1.1.0", juego("1.1.0"));
    banco.cola->avanzar(minutes(30));
    calmar();
    p.recibir({{"a", "reparar"}});
    p.recibir({{"a", "vuelta"}});
    calmar();
    EXPECT_FALSE(p.situacion().ordenEnMarcha());
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    falso.terminar({});
    ASSERT_TRUE(banco.esperar([&] { return p.situacion().es<situacion::Libre>(); }));
    banco.calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.1.0");
    EXPECT_EQ(p.situacion().ultimaOrden(), Orden::actualizar);
}

// The game of this folder already running (started from elsewhere): a state of the main screen,
// watched until it is gone; the same at start-up.
TEST_F(AlJugar, UnJuegoYaAbiertoEsUnEstadoNoUnError) {
    auto& p = crear(false);
    JuegoDeFuera deFuera(p.instalador()->ejecutable());
    ASSERT_TRUE(deFuera.enMarcha());
    ASSERT_TRUE(banco.esperar([&] { return p.instalador()->juegoAbierto(); }));
    jugar();
    EXPECT_EQ(sueltos, 0);
    EXPECT_TRUE(p.situacion().es<situacion::DeFuera>());
    EXPECT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"estado(principal,enmarcha)"}));
    EXPECT_TRUE(banco.host->de("error").empty());
    banco.cola->avanzar(VigiaJuego::cadaVistazo * 3);
    banco.calmar();
    EXPECT_TRUE(p.situacion().es<situacion::DeFuera>()) << "still there";
    banco.host->mensajes.clear();
    deFuera.terminar();
    banco.cola->avanzar(VigiaJuego::cadaVistazo);
    banco.calmar();
    EXPECT_TRUE(p.situacion().es<situacion::Libre>());
    EXPECT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"estado(principal,listo)"}))
        << "checked just before Play: no check again";

    // At start-up, the update check finds it running: the same state, and no update under it.
    sitio.publicar("1.1.0", juego("1.1.0"));
    JuegoDeFuera otra(p.instalador()->ejecutable());
    banco.programa.reset();
    banco.host->mensajes.clear();
    auto& q = banco.crear();
    q.recibir({{"a", "listo"}});
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes),
              (std::vector<std::string>{"estado(principal,consultando)", "estado(principal,enmarcha)"}));
    EXPECT_TRUE(q.situacion().es<situacion::DeFuera>());
    EXPECT_EQ(q.instalador()->versionInstalada(), "1.0.0");
    otra.terminar();
    banco.cola->avanzar(VigiaJuego::cadaVistazo);
    banco.calmar();
    EXPECT_EQ(q.instalador()->versionInstalada(), "1.1.0") << "updated once the game is gone";
}

// The setting is stored, reported and refused when it is not a yes or no.
TEST_F(AlJugar, QuedarseSeGuardaYSeInforma) {
    auto& p = crear(false);
    EXPECT_EQ(banco.host->de("estado").size(), 0u);
    p.recibir({{"a", "quedarse"}, {"si", true}});
    EXPECT_EQ(banco.preferencias().leer("quedarse"), "si");
    banco.cola->procesar();
    EXPECT_EQ(banco.host->de("estado").back()["quedarse"], true);
    for (const json& malo : {json("si"), json(1), json(nullptr)}) {
        p.recibir({{"a", "quedarse"}, {"si", malo}});
        EXPECT_EQ(banco.preferencias().leer("quedarse"), "si") << malo;
    }
    p.recibir({{"a", "quedarse"}, {"si", false}});
    EXPECT_FALSE(p.quedarse());
}

// Closing the window during an order asks the page; keep downloading hides the window and the
// order goes on to its notification; with no order, closing closes.
class AlCerrar : public ::testing::Test {
  protected:
    void SetUp() override { man = sitio.publicar("1.0.0", juego("1.0.0")); }
    // An install slow enough to close the window in the middle of it.
    void lento() {
        for (const auto& a : man.archivos)
            sitio.http().lento(Sitio::rutaArchivo(a.sha256), 100'000);
    }
    Sitio sitio;
    Manifiesto man;
    Banco banco{sitio.servidor()};
};

TEST_F(AlCerrar, SinOrdenSeCierra) {
    auto& p = banco.crear();
    p.pedirCierre();
    EXPECT_EQ(banco.host->salidas, 1);
    p.recibir({{"a", "cerrar"}});
    EXPECT_EQ(banco.host->salidas, 2);
    p.recibir({{"a", "ocultar"}});
    EXPECT_EQ(banco.host->salidas, 3) << "nothing to keep going: closing is closing";
    EXPECT_EQ(banco.host->ocultado, 0);
}

TEST_F(AlCerrar, SeguirDescargandoOcultaLaVentanaYAvisaAlTerminar) {
    lento();
    auto& p = banco.crear();
    p.recibir({{"a", "instalar"}, {"idioma", "en"}});
    ASSERT_TRUE(banco.esperarMensaje([](const json& m) { return m.value("modo", "") == "desc"; }));
    const auto desde = banco.host->mensajes.size();
    p.pedirCierre();
    p.recibir({{"a", "cerrar"}});
    banco.cola->procesar();
    EXPECT_EQ(banco.host->salidas, 0);
    std::vector<json> preguntas;
    for (auto i = desde; i < banco.host->mensajes.size(); ++i)
        if (banco.host->mensajes[i].value("t", "") == "cerrar") preguntas.push_back(banco.host->mensajes[i]);
    EXPECT_EQ(preguntas, (std::vector<json>{{{"t", "cerrar"}}, {{"t", "cerrar"}}}));
    // Keep downloading: a hidden window is no window in front.
    p.recibir({{"a", "ocultar"}});
    EXPECT_EQ(banco.host->ocultado, 1);
    banco.host->foco = false;
    EXPECT_TRUE(p.situacion().ordenEnMarcha());
    sitio.http().restablecer();
    banco.calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    EXPECT_EQ(banco.host->salidas, 0);
    EXPECT_EQ(banco.host->avisos, (std::vector<std::pair<std::string, std::string>>{
                                      {"Brimharrow is installed", "Version 1.0.0 is ready to play."}}));
}

// Stop and quit: the order is cancelled on the way out, and what it fetched stays for the next start.
TEST_F(AlCerrar, DetenerYSalirConservaLoBajado) {
    Archivos archivos = juego("1.0.0");
    archivos["Contents/Resources/Data/grande.bin"] = bytes("grande", 600'000);
    man = sitio.publicar("1.0.0", archivos);
    lento();
    auto& p = banco.crear();
    p.recibir({{"a", "instalar"}});
    const auto parte = p.instalador()->app() / "Contents/Resources/Data/grande.bin.parte";
    ASSERT_TRUE(banco.esperar([&] {
        std::error_code ec;
        return fs::file_size(parte, ec) > 100'000 && !ec;
    }));
    p.pedirCierre();
    banco.cola->procesar();
    ASSERT_EQ(banco.host->de("cerrar").size(), 1u);
    p.recibir({{"a", "salir"}});
    EXPECT_EQ(banco.host->salidas, 1);
    // The host ends the application, which stops the controller's work.
    p.terminar();
    banco.cola->procesar();
    EXPECT_FALSE(p.situacion().ordenEnMarcha());
    EXPECT_GT(fs::file_size(parte), 100'000u) << "the bytes fetched are kept";
    EXPECT_TRUE(fs::exists(p.instalador()->carpeta() / "instalando.json"));
    EXPECT_TRUE(banco.host->avisos.empty());
}

} // namespace
} // namespace brimharrow::prueba
