// What the page sees after "listo", orders, retries and checks, against the test release server.

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "anfitrion_falso.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"
#include "installer/mudanza.hpp"
#include "platform/archivos.hpp"
#include "shell/piso_progreso.hpp"

namespace brimharrow::prueba {
namespace {

using nlohmann::json;

// Only the property list and level1 depend on the version. Going from 1.0.0 to 1.1.0 leaves the
// executable and level2 the same, so a test can damage level2 and expect identical bytes back
// under either release.
Archivos juego(const std::string& version) {
    Archivos a;
    a["Contents/MacOS/Brimharrow"] = "#!/bin/sh\n" + bytes("exe", 3000);
    a["Contents/Info.plist"] = infoPlist(version);
    a["Contents/Resources/Data/level1"] = bytes("nivel" + version, 200'000);
    a["Contents/Resources/Data/level2"] = bytes("nivel2", 50'000);
    return a;
}

// An empty optional means the key must be absent from the message, not that any value will do. The
// page tells a state that leaves its screen alone from one that names a screen by that absence.
bool esEstado(const json& m, std::optional<std::string> pantalla, std::optional<std::string> juego) {
    if (m.value("t", "") != "estado") return false;
    if (pantalla ? m.value("pantalla", "") != *pantalla : m.contains("pantalla")) return false;
    if (juego ? m.value("juego", "") != *juego : m.contains("juego")) return false;
    return true;
}

// The kinds of the messages, with the screen and game of each "estado", progress collapsed.
// `sinNotas`: the release notes left out (they come whenever they are fetched).
std::vector<std::string> resumen(const std::vector<json>& mensajes, bool sinNotas = false) {
    // A screen or game that is missing shows as nothing between the commas, so "estado(,listo)" is
    // a state that sets the game but names no screen.
    std::vector<std::string> r;
    for (const auto& m : mensajes) {
        std::string t = m.value("t", "");
        // Skipped before anything is added, so notes arriving in the middle of a download do not
        // split one run of progress into two entries.
        if (sinNotas && t == "novedades") continue;
        if (t == "estado") t += "(" + m.value("pantalla", "") + "," + m.value("juego", "") + ")";
        if (t == "aviso" || t == "error") t += "(" + m.value("clave", "") + ")";
        // Only neighbours collapse: progress, a state and progress again still gives three
        // entries.
        if (t == "progreso" && !r.empty() && r.back() == "progreso") continue;
        r.push_back(t);
    }
    return r;
}

class Controlador : public ::testing::Test {
  protected:
    void SetUp() override {
        man = sitio.publicar("1.0.0", juego("1.0.0"));
        notas(R"({"versiones":{"1.0.0":{"es":["Nuevo mapa"],"en":["New map"]}}})");
    }

    void notas(const std::string& documento) {
        escribir(sitio.raiz() / "descargas" / "novedades.json", documento);
    }

    // Installs into the default folder of the bench, before the controller exists.
    std::filesystem::path instalado() {
        auto carpeta = banco.dir / "datos" / "Brimharrow";
        instalarEn(carpeta, sitio.servidor());
        return carpeta;
    }

    Sitio sitio;
    Banco banco{sitio.servidor()};
    Manifiesto man;
};

TEST_F(Controlador, ListoConElJuegoAlDia) {
    instalado();
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes),
              (std::vector<std::string>{"estado(principal,consultando)", "estado(,listo)", "novedades"}));
    EXPECT_EQ(banco.host->de("novedades")[0],
              json::parse(R"({"t":"novedades","version":"1.0.0","es":["Nuevo mapa"],"en":["New map"]})"));
    EXPECT_FALSE(p.situacion().ultimaOrden());
}

// A launcher left open stays current: it checks every 30 minutes, and when the player comes back
// to the window after its last check is 10 minutes old; a check that fails says nothing.
TEST_F(Controlador, AbiertoSeMantieneAlDia) {
    using std::chrono::minutes;
    instalado();
    auto& p = banco.crear();
    const auto consultas = [&] { return sitio.http().peticiones("/descargas/version.json"); };
    p.recibir({{"a", "listo"}});
    banco.calmar();
    ASSERT_TRUE(banco.host->de("estado").back().contains("revisado")) << "the page shows when it checked";
    const auto revisado = banco.host->de("estado").back()["revisado"].get<std::int64_t>();
    EXPECT_NEAR(static_cast<double>(revisado), static_cast<double>(std::time(nullptr)), 60);

    // Back at once: the check is fresh, nothing is asked.
    int antes = consultas();
    p.recibir({{"a", "vuelta"}});
    banco.calmar();
    EXPECT_EQ(consultas(), antes);
    // Back after ten minutes: checked.
    banco.cola->avanzar(minutes(10));
    p.recibir({{"a", "vuelta"}});
    banco.calmar();
    EXPECT_GT(consultas(), antes);

    // A server that fails while the window is open changes nothing on screen.
    sitio.http().forzarEstado("/descargas/version.json", 503);
    banco.host->mensajes.clear();
    antes = consultas();
    banco.cola->avanzar(minutes(30));
    banco.calmar();
    EXPECT_GT(consultas(), antes) << "the periodic check was made";
    EXPECT_TRUE(banco.host->mensajes.empty()) << banco.host->mensajes.front().dump();

    // A new release while open: the next periodic check (they go on after a failure) updates.
    sitio.http().restablecer();
    man = sitio.publicar("1.1.0", juego("1.1.0"));
    banco.cola->avanzar(minutes(29));
    banco.calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0") << "not before its time";
    banco.cola->avanzar(minutes(1));
    banco.calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.1.0");
    EXPECT_EQ(p.situacion().ultimaOrden(), Orden::actualizar);
}

TEST_F(Controlador, ListoConElJuegoAtrasadoActualizaSolo) {
    instalado();
    man = sitio.publicar("1.1.0", juego("1.1.0"));
    auto& p = banco.crear([](Entorno& e) { e.captura = Captura{"x.png", 12}; });
    p.recibir({{"a", "listo"}});
    banco.calmar();
    // The notes come as soon as they are fetched, while the update runs.
    auto r = resumen(banco.host->mensajes, true);
    EXPECT_EQ(r, (std::vector<std::string>{"estado(principal,consultando)", "estado(,)", "progreso",
                                           "estado(principal,listo)", "aviso(actualizado)"}));
    EXPECT_EQ(banco.host->de("aviso").back()["version"], "1.1.0") << "an update by itself is told";
    EXPECT_EQ(banco.host->de("novedades").size(), 0u) << "no notes for 1.1.0";
    EXPECT_EQ(p.situacion().ultimaOrden(), Orden::actualizar);
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.1.0");
    EXPECT_EQ(banco.narracion[2], "orden actualizar");
    EXPECT_TRUE(std::regex_match(
        banco.narracion[1], std::regex("comprobación rápida: hay algo que arreglar en [0-9]+\\.[0-9]{2} s")))
        << banco.narracion[1];
    EXPECT_EQ(banco.narracion.back(), "terminó actualizar: 1.1.0");
}

TEST_F(Controlador, ListoEnUnaCarpetaNueva) {
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    banco.calmar();
    // The first state goes out before the manifest is known, so its version is empty and it has no
    // sizes. The second follows once the manifest is in and fills them.
    EXPECT_EQ(resumen(banco.host->mensajes),
              (std::vector<std::string>{"estado(instalar,)", "estado(,)", "novedades"}));
    const auto& primero = banco.host->mensajes[0];
    EXPECT_EQ(primero["nueva"], "");
    EXPECT_EQ(primero["version"], "");
    EXPECT_FALSE(primero.contains("total"));
    EXPECT_FALSE(primero.contains("necesita"));
    std::int64_t total = 0;
    for (const auto& a : man.archivos)
        total += a.tamano;
    const auto& segundo = banco.host->mensajes[1];
    EXPECT_EQ(segundo["nueva"], "1.0.0");
    EXPECT_EQ(segundo["version"], "1.0.0");
    EXPECT_EQ(segundo["total"], total);
    // The space asked for is the release plus a fixed 300,000,000 bytes. The executable and levels
    // here add up to 253,010 bytes, so with the property list the figure is a little over
    // 300,253,010.
    EXPECT_EQ(segundo["necesita"], total + 300000000);
    EXPECT_EQ(segundo["instalado"], false);
    EXPECT_FALSE(std::filesystem::exists(p.instalador()->carpeta())) << "nothing is installed unasked";
}

TEST_F(Controlador, UnaInstalacionInterrumpidaSigueSinPreguntar) {
    auto carpeta = banco.dir / "datos" / "Brimharrow";
    escribir(carpeta / "instalando.json", R"({"version":"1.0.0","fecha":"2026-01-01T00:00:00Z"})");
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    EXPECT_TRUE(p.situacion().ordenEnMarcha());
    banco.calmar();
    auto r = resumen(banco.host->mensajes, true);
    EXPECT_EQ(
        r, (std::vector<std::string>{"estado(principal,trabajando)", "progreso", "estado(principal,listo)"}));
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
}

TEST_F(Controlador, DosInstalarSeguidosSonUnaOrden) {
    auto& p = banco.crear([](Entorno& e) { e.captura = Captura{"x.png", 12}; });
    // Three commands arrive before the queue runs. The first starts an order at once, and the
    // other two are dropped while it is under way, not queued for later; the counts below would
    // show it if they ran.
    p.recibir({{"a", "instalar"}});
    p.recibir({{"a", "instalar"}});
    p.recibir({{"a", "reparar"}});
    banco.calmar();
    EXPECT_EQ(std::count(banco.narracion.begin(), banco.narracion.end(), "orden instalar"), 1);
    EXPECT_EQ(std::count(banco.narracion.begin(), banco.narracion.end(), "orden reparar"), 0);
    // No "listo" was sent, so the only state is the one that ends the order.
    EXPECT_EQ(banco.host->de("estado").size(), 1u);
    EXPECT_TRUE(esEstado(banco.host->de("estado")[0], "principal", "listo"));
    EXPECT_TRUE(banco.host->de("aviso").empty()) << "an install is no repair";
    EXPECT_EQ(banco.narracion.back(), "terminó instalar: 1.0.0");
}

TEST_F(Controlador, RepararTerminaConElAviso) {
    auto carpeta = instalado();
    escribir(carpeta / "Juego/Brimharrow.app/Contents/Resources/Data/level2", bytes("dañado", 50'000));
    auto& p = banco.crear();
    p.recibir({{"a", "reparar"}});
    banco.calmar();
    // The notes of the version in place come whenever they are fetched.
    auto r = resumen(banco.host->mensajes, true);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2], "estado(principal,listo)");
    EXPECT_EQ(r.back(), "aviso(reparado)");
    EXPECT_EQ(banco.host->de("aviso").back().value("archivos", -1), 1) << "one file was put back";
    EXPECT_EQ(banco.host->de("progreso").back().value("orden", ""), "reparar");
    EXPECT_EQ(leer(carpeta / "Juego/Brimharrow.app/Contents/Resources/Data/level2"), bytes("nivel2", 50'000));
    EXPECT_EQ(p.situacion().ultimaOrden(), Orden::reparar);
}

// A file gone behind the launcher's back is fetched on start; the release is the one installed, so the
// page is told it is a repair, not an update. A newer release is an update.
TEST_F(Controlador, ElTituloDeLoQueSeArreglaAlEmpezar) {
    struct Caso {
        const char* nombre;
        bool nuevaVersion;
        const char* orden;
    };
    for (const auto& caso :
         {Caso{"archivo borrado", false, "reparar"}, Caso{"versión nueva", true, "actualizar"}}) {
        SCOPED_TRACE(caso.nombre);
        Banco banco(sitio.servidor());
        sitio.publicar("1.0.0", juego("1.0.0"));
        const auto carpeta = banco.dir / "datos" / "Brimharrow";
        instalarEn(carpeta, sitio.servidor());
        std::filesystem::remove(carpeta / "Juego/Brimharrow.app/Contents/Resources/Data/level2");
        if (caso.nuevaVersion) sitio.publicar("1.1.0", juego("1.1.0"));
        auto& p = banco.crear();
        p.recibir({{"a", "listo"}});
        banco.calmar();
        const auto progresos = banco.host->de("progreso");
        ASSERT_FALSE(progresos.empty());
        for (const auto& m : progresos)
            EXPECT_EQ(m.value("orden", ""), caso.orden);
        EXPECT_EQ(leer(carpeta / "Juego/Brimharrow.app/Contents/Resources/Data/level2"),
                  bytes("nivel2", 50'000));
    }
}

TEST_F(Controlador, UnaComprobacionDeOtraCarpetaNoInforma) {
    instalado();
    man = sitio.publicar("1.1.0", juego("1.1.0"));
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    // The manifest is in; the quick check of the first folder is still out.
    ASSERT_TRUE(banco.esperar([&] { return p.man().has_value(); }));
    p.recibir({{"a", "carpeta"}});
    ASSERT_TRUE(banco.host->selector);
    const auto antes = banco.host->mensajes.size();
    banco.host->selector(banco.dir / "otra");
    // With a game installed the page is asked first; the player takes the new folder as it is.
    p.recibir({{"a", "usar"}});
    banco.calmar();
    const std::vector<json> despues(banco.host->mensajes.begin() + static_cast<long>(antes),
                                    banco.host->mensajes.end());
    auto r = resumen(despues, true);
    EXPECT_EQ(r, (std::vector<std::string>{"eleccion", "estado(instalar,)", "estado(,)"}));
    EXPECT_FALSE(p.situacion().ordenEnMarcha());
    EXPECT_FALSE(p.situacion().ultimaOrden()) << "the old folder's failed check started no update";
    EXPECT_EQ(p.instalador()->carpeta(), banco.dir / "otra" / "Brimharrow");
    EXPECT_EQ(banco.preferencias().leer("carpeta"), (banco.dir / "otra" / "Brimharrow").string());
}

// The chooser speaks the player's language and opens where the game is, or as near to it as exists.
TEST_F(Controlador, ElSelectorHablaElIdiomaDelJugadorYAbreEnLaCarpeta) {
    std::filesystem::create_directories(banco.dir / "juegos" / "Brimharrow");
    std::filesystem::create_directories(banco.dir / "a");
    escribir(banco.dir / "archivo", "no es una carpeta");
    struct Caso {
        std::string idioma;
        std::filesystem::path carpeta, inicio;
        std::string titulo, aceptar;
        bool instalado = false; // a game in place: the chooser is where it moves
    };
    const Caso casos[] = {
        {"es", banco.dir / "juegos" / "Brimharrow", banco.dir / "juegos" / "Brimharrow",
         "Elige dónde instalar Brimharrow", "Elegir"},
        {"en", banco.dir / "a" / "b" / "Brimharrow", banco.dir / "a", "Choose where to install Brimharrow",
         "Choose"},
        {"es", banco.dir / "archivo" / "Brimharrow", banco.dir.ruta(), "Elige dónde instalar Brimharrow",
         "Elegir"},
        {"en", banco.dir / "puesto" / "Brimharrow", banco.dir / "puesto" / "Brimharrow",
         "Choose where to move Brimharrow", "Choose", true},
        {"es", banco.dir / "puesto" / "Brimharrow", banco.dir / "puesto" / "Brimharrow",
         "Elige adónde mover Brimharrow", "Elegir", true},
    };
    for (const auto& c : casos) {
        banco.programa.reset();
        banco.host->pedidosCarpeta.clear();
        banco.preferencias().poner("carpeta", c.carpeta.string());
        if (c.instalado && !std::filesystem::exists(c.carpeta / "instalado.json"))
            instalarEn(c.carpeta, sitio.servidor());
        auto& p = banco.crear();
        // The language sent with the command counts for this chooser already.
        p.recibir({{"a", "carpeta"}, {"idioma", c.idioma}});
        ASSERT_EQ(banco.host->pedidosCarpeta.size(), 1u) << c.carpeta;
        const auto& pedido = banco.host->pedidosCarpeta[0];
        EXPECT_EQ(pedido.titulo, c.titulo);
        EXPECT_EQ(pedido.aceptar, c.aceptar);
        EXPECT_EQ(pedido.cancelar, c.idioma == "es" ? "Cancelar" : "Cancel");
        EXPECT_EQ(pedido.inicio, c.inicio) << c.carpeta;
        banco.host->selector(std::nullopt);
        EXPECT_EQ(p.instalador()->carpeta(), c.carpeta) << "a cancelled chooser keeps the folder";
    }
}

// The player away from the window hears how an order ended; one looking at it sees it on the page.
// The session does not suspend while any order runs, however it ends.
TEST_F(Controlador, ElFinDeUnaOrdenSeAvisaSoloSiNoSeMiraLaVentana) {
    struct Caso {
        bool foco;
        int estado; // version.json's answer: 0 as published
        std::string idioma;
        std::vector<std::pair<std::string, std::string>> avisos;
        int atenciones;
    };
    // Three things decide the outcome: a focused window silences both notice and call for
    // attention, the language picks the words, and only a real failure (500) asks for attention. A
    // 503 leaves the order waiting, so it gives no notice even without focus.
    const Caso casos[] = {
        {false, 0, "es", {{"Brimharrow está instalado", "Versión 1.0.0, lista para jugar."}}, 0},
        {false, 0, "en", {{"Brimharrow is installed", "Version 1.0.0 is ready to play."}}, 0},
        {true, 0, "es", {}, 0},
        {false, 500, "es", {{"No se pudo instalar Brimharrow", "Abre el lanzador para ver qué pasó."}}, 1},
        {false, 500, "en", {{"Could not install Brimharrow", "Open the launcher to see what happened."}}, 1},
        {true, 500, "es", {}, 0},
        // Waiting for the server is no failure: the order goes on by itself.
        {false, 503, "es", {}, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.foco) + " " + std::to_string(c.estado) + " " + c.idioma);
        // The old controller is dropped before its host is wiped. The host is then reset by
        // assignment, not replaced, so the bench and the next controller go on sharing the same
        // object.
        banco.programa.reset();
        *banco.host = AnfitrionFalso{};
        banco.host->foco = c.foco;
        // Removes the game an earlier case may have installed, so each case really installs from
        // nothing.
        std::filesystem::remove_all(banco.dir / "datos");
        sitio.http().restablecer();
        if (c.estado) sitio.http().forzarEstado("/descargas/version.json", c.estado);
        auto& p = banco.crear();
        p.recibir({{"a", "instalar"}, {"idioma", c.idioma}});
        // The order is announced inside recibir, before the queue is pumped, so the session is
        // held from the first moment.
        ASSERT_EQ(banco.host->enCurso.size(), 1u);
        EXPECT_EQ(banco.host->enCurso[0],
                  c.idioma == "es" ? "Instalando Brimharrow" : "Installing Brimharrow");
        banco.calmar();
        // One entry for the start and one for the end, in the 503 case too: an order that is only
        // waiting for the server does not hold the session.
        EXPECT_EQ(banco.host->enCurso.size(), 2u);
        EXPECT_EQ(banco.host->enCurso.back(), std::nullopt) << "the session may suspend again";
        EXPECT_EQ(banco.host->avisos, c.avisos);
        EXPECT_EQ(banco.host->atenciones, c.atenciones);
    }
}

TEST_F(Controlador, ActualizarYRepararSeAvisanConSuNombre) {
    instalado();
    man = sitio.publicar("1.1.0", juego("1.1.0"));
    // Without focus the two results become notices. With it the list compared at the end would be
    // empty.
    banco.host->foco = false;
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    banco.calmar();
    p.recibir({{"a", "reparar"}});
    banco.calmar();
    // "listo" starts the update by itself and the repair is asked for afterwards. Each order
    // releases the session before the next one takes it, so the entries alternate between a reason
    // and nothing.
    EXPECT_EQ(banco.host->enCurso,
              (std::vector<std::optional<std::string>>{"Actualizando Brimharrow", std::nullopt,
                                                       "Reparando Brimharrow", std::nullopt}));
    EXPECT_EQ(banco.host->avisos, (std::vector<std::pair<std::string, std::string>>{
                                      {"Brimharrow está actualizado", "Versión 1.1.0, lista para jugar."},
                                      {"Brimharrow está reparado", "Versión 1.1.0, lista para jugar."}}));
}

// With no earlier order to repeat, a retry gives the same messages as "listo" in a new folder, and
// nothing is installed.
TEST_F(Controlador, ReintentarSinOrdenEsListo) {
    auto& p = banco.crear();
    p.recibir({{"a", "reintentar"}});
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes),
              (std::vector<std::string>{"estado(instalar,)", "estado(,)", "novedades"}));
}

TEST_F(Controlador, ReintentarRepiteLaOrdenFallida) {
    auto& p = banco.crear();
    sitio.http().forzarEstado("/descargas/version.json", 500);
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    ASSERT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"progreso", "error(red)"}));
    EXPECT_EQ(banco.host->mensajes.back()["detalle"], "version.json: 500");
    EXPECT_FALSE(p.situacion().esperando()) << "a server that answers with a failure is not waited for";
    EXPECT_EQ(p.situacion().ultimaOrden(), Orden::instalar);

    sitio.http().restablecer();
    banco.host->mensajes.clear();
    p.recibir({{"a", "reintentar"}});
    EXPECT_TRUE(p.situacion().ordenEnMarcha()) << "the order starts before the new check answers";
    banco.calmar();
    auto r = resumen(banco.host->mensajes, true);
    EXPECT_EQ(r, (std::vector<std::string>{"progreso", "estado(principal,listo)"}));
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    EXPECT_TRUE(p.man().has_value()) << "the check still refreshed the manifest";
}

// An order that loses the server waits for it and goes on by itself, with pauses that grow.
TEST_F(Controlador, SinServidorLaOrdenEsperaYSigueSola) {
    auto& p = banco.crear();
    sitio.http().forzarEstado("/descargas/version.json", 503);
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    ASSERT_EQ(resumen(banco.host->mensajes), (std::vector<std::string>{"progreso", "espera"}));
    EXPECT_EQ(banco.host->mensajes.back(), (json{{"t", "espera"},
                                                 {"segundos", 2},
                                                 {"clave", "red"},
                                                 {"detalle", "version.json: 503"},
                                                 {"orden", "instalar"}}));
    EXPECT_TRUE(p.situacion().esperando());

    // Still away when the pause ends: the next pause is longer. (The try may be over by the time
    // the clock has moved: that it started is what the session was told.)
    banco.host->mensajes.clear();
    const auto empezadas = banco.host->enCurso.size();
    banco.cola->avanzar(std::chrono::milliseconds(1900));
    EXPECT_EQ(banco.host->enCurso.size(), empezadas) << "not before its time";
    banco.cola->avanzar(std::chrono::milliseconds(100));
    EXPECT_GT(banco.host->enCurso.size(), empezadas) << "tried again";
    banco.calmar();
    ASSERT_EQ(banco.host->de("espera").size(), 1u);
    EXPECT_EQ(banco.host->de("espera")[0]["segundos"], 4);

    // Back: the order goes on and finishes.
    sitio.http().restablecer();
    banco.host->mensajes.clear();
    banco.cola->avanzar(std::chrono::seconds(4));
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes, true),
              (std::vector<std::string>{"progreso", "estado(principal,listo)"}));
    EXPECT_FALSE(p.situacion().esperando());
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    EXPECT_EQ(pausaDeEspera(1), std::chrono::seconds(2));
    EXPECT_EQ(pausaDeEspera(5), std::chrono::seconds(32));
    EXPECT_EQ(pausaDeEspera(6), std::chrono::seconds(60));
    EXPECT_EQ(pausaDeEspera(40), std::chrono::seconds(60));
}

// A connection lost in the middle of a file: the wait ends where the file was left.
TEST_F(Controlador, UnaConexionPerdidaSigueDondeSeQuedo) {
    Archivos archivos = juego("1.0.0");
    archivos["Contents/Resources/Data/grande.bin"] = bytes("grande", 2'000'000);
    // Published again under the same version, now with one file large enough to be cut in the
    // middle. `man` has to follow, because its hashes give the paths on the server.
    man = sitio.publicar("1.0.0", archivos);
    std::string sha;
    for (const auto& a : man.archivos)
        if (a.ruta == "Contents/Resources/Data/grande.bin") sha = a.sha256;
    sitio.http().cortar(Sitio::rutaArchivo(sha), 700'000);
    auto& p = banco.crear();
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    ASSERT_EQ(banco.host->de("espera").size(), 1u) << banco.host->mensajes.back().dump();
    const auto parte = p.instalador()->app() / "Contents/Resources/Data/grande.bin.parte";
    // Read while the order is waiting. Once it goes on, the partial file grows and is replaced by
    // the finished one.
    const auto guardado = std::filesystem::file_size(parte);
    EXPECT_GT(guardado, 0u);

    sitio.http().restablecer();
    // Taken after the server is restored and before the pause ends, so the difference measured
    // later belongs to the second try alone.
    const std::int64_t antes = sitio.http().bytesServidos(Sitio::rutaArchivo(sha));
    banco.cola->avanzar(std::chrono::seconds(2));
    banco.calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    EXPECT_EQ(leer(p.instalador()->app() / "Contents/Resources/Data/grande.bin"),
              archivos.at("Contents/Resources/Data/grande.bin"));
    // The second try must ask only for what is missing. If 700,000 bytes had been kept, it would
    // be served 1,300,000; starting over would show the full 2,000,000.
    EXPECT_EQ(sitio.http().bytesServidos(Sitio::rutaArchivo(sha)) - antes,
              static_cast<std::int64_t>(2'000'000 - guardado))
        << "only the rest was fetched";
    // The messages were not emptied between the two tries, so this walks the progress of both as
    // the page saw it.
    std::int64_t hecho = 0;
    for (const auto& m : banco.host->de("progreso")) {
        EXPECT_GE(m["hecho"].get<std::int64_t>(), hecho) << "progress never goes back";
        hecho = m["hecho"].get<std::int64_t>();
    }
}

// The pause grows while the server stays away, and starts again from 2 s after a try that brought
// bytes (the link was back): then the install cut short says what it still needs, beyond the margin.
TEST_F(Controlador, TrasUnIntentoQueAvanzaLaEsperaVuelveAEmpezar) {
    Archivos archivos = juego("1.0.0");
    archivos["Contents/Resources/Data/grande.bin"] = bytes("grande", 2'000'000);
    man = sitio.publicar("1.0.0", archivos);
    std::string sha;
    std::int64_t total = 0;
    for (const auto& a : man.archivos) {
        total += a.tamano;
        if (a.ruta == "Contents/Resources/Data/grande.bin") sha = a.sha256;
    }
    auto& p = banco.crear();
    sitio.http().forzarEstado("/descargas/version.json", 503);
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    banco.cola->avanzar(std::chrono::seconds(2));
    banco.calmar();
    banco.cola->avanzar(std::chrono::seconds(4));
    banco.calmar();
    ASSERT_EQ(banco.host->de("espera").back()["segundos"], 8);

    // Back, but every answer for the large file is cut short: each try brings some of it.
    sitio.http().restablecer();
    sitio.http().cortar(Sitio::rutaArchivo(sha), 100'000);
    banco.cola->avanzar(std::chrono::seconds(8));
    banco.calmar();
    ASSERT_TRUE(p.situacion().esperando());
    EXPECT_EQ(banco.host->de("espera").back()["segundos"], 2) << "a try that brought bytes waits the least";

    p.recibir({{"a", "cancelar"}});
    banco.calmar();
    const auto e = banco.host->de("estado").back();
    ASSERT_EQ(e["pantalla"], "instalar");
    EXPECT_TRUE(e["parcial"].get<bool>());
    const std::int64_t margen = 300'000'000;
    EXPECT_GT(e["necesita"].get<std::int64_t>(), margen) << "what is still to fetch counts";
    EXPECT_LT(e["necesita"].get<std::int64_t>(), total + margen - 100'000) << "what came does not";
}

// The language is stored only once the player chose it: the page repeating the desktop's (Spanish
// here) stores nothing, another language or the page's own choice does.
TEST_F(Controlador, ElIdiomaSeGuardaSoloSiElJugadorLoElige) {
    auto& p = banco.crear();
    struct Paso {
        json comando;
        std::optional<std::string> guardado;
    };
    const Paso pasos[] = {
        {{{"a", "listo"}, {"idioma", "es"}}, std::nullopt},
        {{{"a", "vuelta"}, {"idioma", "es"}}, std::nullopt},
        // The page's choice, the desktop's language too; then another one with any command.
        {{{"a", "idioma"}, {"idioma", "es"}}, "es"},
        {{{"a", "vuelta"}, {"idioma", "en"}}, "en"},
    };
    for (const auto& paso : pasos) {
        p.recibir(paso.comando);
        banco.calmar();
        EXPECT_EQ(banco.preferencias().leer("idioma"), paso.guardado) << paso.comando.dump();
    }
}

// The figures of one order across its tries: a new try counts again from zero, and the last try's
// figures stand until its download is planned; from then on they are what is on disk, lower too.
TEST(PisoProgreso, UnaOrdenNoVuelveAtrasEntreIntentos) {
    auto prog = [](Fase modo, std::int64_t hecho, std::int64_t total, int archivos) {
        return Progreso{.modo = modo,
                        .hecho = hecho,
                        .total = total,
                        .archivos = archivos,
                        .totalArchivos = 9,
                        .porBajar = modo == Fase::desc ? total - hecho : -1};
    };
    struct Paso {
        Progreso entra;
        std::int64_t hecho, total;
        int archivos;
    };
    PisoProgreso piso;
    const Paso pasos[] = {
        {prog(Fase::prep, 0, 0, 0), 0, 0, 0},
        {prog(Fase::desc, 500, 1000, 3), 500, 1000, 3},
        // The next try prepares, then counts what is in place again.
        {prog(Fase::prep, 0, 0, 0), 500, 1000, 3},
        {prog(Fase::comp, 200, 1000, 1), 500, 1000, 3},
        {prog(Fase::desc, 700, 1000, 5), 700, 1000, 5},
        // A try whose partial files went (wrong bytes): planned, it says what is left.
        {prog(Fase::prep, 0, 0, 0), 700, 1000, 5},
        {prog(Fase::desc, 400, 1000, 4), 400, 1000, 4},
        // Another release: its own figures.
        {prog(Fase::comp, 10, 4000, 1), 10, 4000, 1},
    };
    for (const auto& p : pasos) {
        const Progreso sale = piso.aplicar(p.entra);
        EXPECT_EQ(sale.modo, p.entra.modo);
        EXPECT_EQ(sale.hecho, p.hecho);
        EXPECT_EQ(sale.total, p.total);
        EXPECT_EQ(sale.archivos, p.archivos);
    }
}

TEST_F(Controlador, EsperandoSePuedeReintentarYaOCancelar) {
    instalado();
    man = sitio.publicar("1.1.0", juego("1.1.0"));
    auto& p = banco.crear();
    sitio.http().forzarEstado("/descargas/version.json", 503);
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    ASSERT_TRUE(p.situacion().esperando());

    // Retry now: at once, and a stale timer does nothing afterwards.
    p.recibir({{"a", "reintentar"}});
    EXPECT_TRUE(p.situacion().ordenEnMarcha());
    banco.calmar();
    ASSERT_TRUE(p.situacion().esperando());
    EXPECT_EQ(banco.host->de("espera").back()["segundos"], 4);

    // Cancel: no more tries; an installed game is still playable.
    banco.host->mensajes.clear();
    p.recibir({{"a", "cancelar"}});
    banco.cola->procesar();
    EXPECT_FALSE(p.situacion().esperando());
    ASSERT_EQ(banco.host->mensajes.size(), 1u);
    EXPECT_TRUE(esEstado(banco.host->mensajes[0], "principal", "sinred"));
    banco.cola->avanzar(std::chrono::seconds(120));
    banco.calmar();
    EXPECT_FALSE(p.situacion().ordenEnMarcha());
    EXPECT_EQ(banco.host->mensajes.size(), 1u) << "nothing was tried after the cancel";

    // Errors that waiting cannot cure still stop with their message.
    sitio.http().restablecer();
    for (const auto& a : man.archivos)
        sitio.http().bytesErroneos(Sitio::rutaArchivo(a.sha256), 1000);
    p.recibir({{"a", "reparar"}});
    banco.calmar();
    EXPECT_FALSE(p.situacion().esperando());
    ASSERT_FALSE(banco.host->de("error").empty());
    EXPECT_EQ(banco.host->de("error").back()["clave"], "red");
}

TEST_F(Controlador, ElLimiteSeGuardaSeAplicaYSeInforma) {
    auto& p = banco.crear();
    p.recibir({{"a", "limite"}, {"bytes", 5'000'000}});
    banco.cola->procesar();
    EXPECT_EQ(banco.preferencias().leer("limite"), "5000000");
    EXPECT_EQ(sitio.servidor().red->limite(), 5'000'000);
    ASSERT_FALSE(banco.host->de("estado").empty());
    EXPECT_EQ(banco.host->de("estado").back()["limite"], 5'000'000);

    // Refused: not a whole number of bytes, negative, beyond any link. Nothing changes.
    for (const json& malo :
         {json("5"), json(-1), json(2.5), json(comando::Limite::maximo + 1), json(nullptr)}) {
        p.recibir({{"a", "limite"}, {"bytes", malo}});
        EXPECT_EQ(banco.preferencias().leer("limite"), "5000000") << malo;
    }
    // A controller made later starts with the stored limit; 0 lifts it.
    banco.programa.reset();
    sitio.servidor().red->limitar(0);
    auto& otro = banco.crear();
    EXPECT_EQ(sitio.servidor().red->limite(), 5'000'000);
    otro.recibir({{"a", "limite"}, {"bytes", 0}});
    EXPECT_EQ(sitio.servidor().red->limite(), 0);
    EXPECT_EQ(otro.limite(), 0);
}

// The player's cache or mirror: stored, reported, and the installer's first source, before
// BRIMHARROW_ESPEJOS. A run keeps the sources it started with; the next order takes the new ones.
TEST_F(Controlador, ElEspejoDelJugadorEsLaPrimeraFuenteDelInstalador) {
    // A copy of the release tree over plain http, as a cache on the player's network would be.
    ServidorPrueba copia(sitio.raiz());
    copia.iniciar();
    const std::string delEntorno = "http://127.0.0.1:9/entorno";
    banco.servidor.espejos = {delEntorno};
    // A value in the file that is no mirror (written by hand, or by something else) is not taken.
    banco.preferencias().poner("espejo", "cache.lan:8080");
    auto& p = banco.crear();
    EXPECT_EQ(p.espejo(), "");
    EXPECT_EQ(p.instalador()->servidor().espejos, std::vector<std::string>{delEntorno});

    // The release server away, and no copy of the release anywhere: the page is told.
    sitio.http().forzarEstado("/descargas/version.json", 503);
    p.recibir({{"a", "listo"}});
    banco.calmar();
    ASSERT_FALSE(banco.host->de("error").empty());
    EXPECT_EQ(banco.host->de("estado").back()["espejo"], "");

    // Set while nothing runs: the installer is made again for its folder, the copy first.
    const auto antes = p.instalador();
    p.recibir({{"a", "espejo"}, {"url", copia.url()}});
    banco.cola->procesar();
    EXPECT_EQ(banco.preferencias().leer("espejo"), copia.url());
    EXPECT_EQ(banco.host->de("estado").back()["espejo"], copia.url());
    EXPECT_NE(p.instalador(), antes);
    EXPECT_EQ(p.instalador()->carpeta(), antes->carpeta());
    EXPECT_EQ(p.instalador()->servidor().espejos, (std::vector<std::string>{copia.url(), delEntorno}));
    // The release is found on the copy now.
    banco.host->mensajes.clear();
    p.recibir({{"a", "listo"}});
    banco.calmar();
    EXPECT_TRUE(banco.host->de("error").empty()) << banco.host->mensajes.back().dump();
    EXPECT_EQ(banco.host->de("estado").back()["nueva"], "1.0.0");
    EXPECT_GT(copia.peticiones("/descargas/version.json"), 0);

    // Removed while an order runs: reported at once, but the run keeps its installer.
    sitio.http().restablecer();
    for (const auto& a : man.archivos) {
        sitio.http().lento(Sitio::rutaArchivo(a.sha256), 400'000);
        copia.lento(Sitio::rutaArchivo(a.sha256), 400'000);
    }
    const auto desde = banco.host->mensajes.size();
    p.recibir({{"a", "instalar"}});
    ASSERT_TRUE(banco.esperarMensaje(
        [](const json& m) { return m.value("t", "") == "progreso" && m["modo"] == "desc"; }, desde));
    const auto enMarcha = p.instalador();
    p.recibir({{"a", "espejo"}, {"url", ""}});
    EXPECT_EQ(banco.preferencias().leer("espejo"), "");
    EXPECT_EQ(p.instalador(), enMarcha);
    EXPECT_EQ(p.instalador()->servidor().espejos, (std::vector<std::string>{copia.url(), delEntorno}));
    banco.calmar();
    EXPECT_EQ(banco.host->de("estado").back()["espejo"], "");
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    sitio.http().restablecer();
    copia.restablecer();
    // The next order runs with the environment's alone.
    p.recibir({{"a", "reparar"}});
    banco.calmar();
    EXPECT_NE(p.instalador(), enMarcha);
    EXPECT_EQ(p.instalador()->servidor().espejos, std::vector<std::string>{delEntorno});

    // One of the environment's set in the settings too is tried once.
    p.recibir({{"a", "espejo"}, {"url", delEntorno}});
    EXPECT_EQ(p.instalador()->servidor().espejos, std::vector<std::string>{delEntorno});
    // A command that is no mirror changes nothing.
    p.recibir({{"a", "espejo"}, {"url", "ftp://cache.lan/"}});
    EXPECT_EQ(banco.preferencias().leer("espejo"), delEntorno);
}

// The quick check that was out when the sources changed still answers: it is for the same folder.
TEST_F(Controlador, UnEspejoNuevoNoPierdeLaComprobacionEnCurso) {
    instalado();
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    // The manifest is in; the quick check is still out.
    ASSERT_TRUE(banco.esperar([&] { return p.man().has_value(); }));
    p.recibir({{"a", "espejo"}, {"url", "http://127.0.0.1:9/copia"}});
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes, true),
              (std::vector<std::string>{"estado(principal,consultando)", "estado(,)", "estado(,listo)"}));
}

TEST_F(Controlador, VolverOlvidaLaOrden) {
    auto& p = banco.crear();
    sitio.http().forzarEstado("/descargas/version.json", 500);
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    banco.host->mensajes.clear();
    p.recibir({{"a", "volver"}});
    banco.cola->procesar();
    EXPECT_FALSE(p.situacion().ultimaOrden());
    ASSERT_EQ(banco.host->mensajes.size(), 1u);
    EXPECT_TRUE(esEstado(banco.host->mensajes[0], "instalar", std::nullopt));
    // With no order to repeat, retrying is a fresh start.
    p.recibir({{"a", "reintentar"}});
    banco.calmar();
    EXPECT_FALSE(p.situacion().ordenEnMarcha());
    EXPECT_FALSE(p.situacion().ultimaOrden());
}

TEST_F(Controlador, ServidorCaidoConYSinJuego) {
    sitio.http().forzarEstado("/descargas/version.json", 500);
    {
        auto& p = banco.crear();
        p.recibir({{"a", "listo"}});
        banco.calmar();
        EXPECT_EQ(resumen(banco.host->mensajes),
                  (std::vector<std::string>{"estado(instalar,)", "error(red)"}));
        EXPECT_EQ(banco.host->mensajes[1]["detalle"], "version.json: 500");
    }
    // The install below downloads from this same server, so the failure is lifted for it and
    // forced again afterwards.
    sitio.http().restablecer();
    instalado();
    sitio.http().forzarEstado("/descargas/version.json", 500);
    banco.host->mensajes.clear();
    // The controller of the first half is still alive, and the game was installed without it. A
    // new "listo" has to look at the disk again instead of relying on what it found before.
    banco.programa->recibir({{"a", "listo"}});
    banco.calmar();
    EXPECT_EQ(resumen(banco.host->mensajes),
              (std::vector<std::string>{"estado(principal,consultando)", "estado(,sinred)"}));
}

TEST_F(Controlador, NovedadesSoloEnEspanolOSinEntrada) {
    auto& p = banco.crear();
    notas(R"({"versiones":{"1.0.0":{"es":["Solo en español"]}}})");
    p.recibir({{"a", "listo"}});
    banco.calmar();
    ASSERT_EQ(banco.host->de("novedades").size(), 1u);
    // With no English entry, the Spanish lines are sent in its place, so the page gets both
    // languages.
    EXPECT_EQ(banco.host->de("novedades")[0]["en"], json::array({"Solo en español"}));

    banco.host->mensajes.clear();
    // The notes are valid but have no entry for 1.0.0. No message is sent, rather than an empty
    // one or another version's notes.
    notas(R"({"versiones":{"0.9.0":{"es":["Viejo"]}}})");
    p.recibir({{"a", "listo"}});
    banco.calmar();
    EXPECT_TRUE(banco.host->de("novedades").empty());
    // The two states still arrive: missing notes do not disturb the check itself.
    EXPECT_EQ(banco.host->mensajes.size(), 2u);

    // A document that cannot be parsed is treated like one without an entry.
    notas("no es json");
    p.recibir({{"a", "listo"}});
    banco.calmar();
    EXPECT_TRUE(banco.host->de("novedades").empty());
}

TEST_F(Controlador, SalirDuranteUnaOrdenNoInformaNada) {
    sitio.http().lento(Sitio::rutaArchivo(man.archivos[0].sha256), 20'000);
    sitio.http().lento(Sitio::rutaArchivo(man.archivos[1].sha256), 20'000);
    sitio.http().lento(Sitio::rutaArchivo(man.archivos[2].sha256), 20'000);
    sitio.http().lento(Sitio::rutaArchivo(man.archivos[3].sha256), 20'000);
    auto& p = banco.crear();
    p.recibir({{"a", "instalar"}});
    ASSERT_TRUE(
        banco.esperarMensaje([](const json& m) { return m["t"] == "progreso" && m["modo"] == "desc"; }));
    banco.host->foco = false;
    p.terminar();
    banco.cola->procesar();
    EXPECT_FALSE(p.situacion().ordenEnMarcha());
    EXPECT_TRUE(banco.host->de("estado").empty());
    EXPECT_TRUE(banco.host->de("error").empty());
    EXPECT_TRUE(banco.host->avisos.empty()) << "a cancelled order is no failure";
    EXPECT_EQ(banco.host->enCurso,
              (std::vector<std::optional<std::string>>{"Instalando Brimharrow", std::nullopt}));
}

// Another folder chosen with the game installed: nothing changes until the page says; moved, the
// preference follows and the game is ready where it went.
TEST_F(Controlador, OtraCarpetaPreguntaYElJuegoSeMudaAlli) {
    const auto origen = instalado();
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    ASSERT_TRUE(banco.esperar([&] { return p.man().has_value(); }));
    banco.calmar();
    p.recibir({{"a", "carpeta"}});
    ASSERT_TRUE(banco.host->selector);
    const auto antes = banco.host->mensajes.size();
    banco.host->selector(banco.dir / "otra");
    banco.calmar();
    ASSERT_GT(banco.host->mensajes.size(), antes);
    const json eleccion = banco.host->mensajes[antes];
    EXPECT_EQ(eleccion.value("t", ""), "eleccion");
    EXPECT_EQ(eleccion.value("juego", true), false);
    EXPECT_EQ(p.instalador()->carpeta(), origen) << "nothing changes before the page answers";

    const auto destino = banco.dir / "otra" / "Brimharrow";
    const auto desde = banco.host->mensajes.size();
    p.recibir({{"a", "mudar"}});
    ASSERT_TRUE(banco.esperar([&] { return !p.situacion().ordenEnMarcha(); }));
    banco.calmar();
    const std::vector<json> despues(banco.host->mensajes.begin() + static_cast<long>(desde),
                                    banco.host->mensajes.end());
    const auto r = resumen(despues, true);
    EXPECT_EQ(r, (std::vector<std::string>{"progreso", "estado(principal,listo)", "aviso(mudado)"}));
    EXPECT_EQ(banco.preferencias().leer("carpeta"), destino.string());
    EXPECT_EQ(p.instalador()->carpeta(), destino);
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    EXPECT_FALSE(std::filesystem::exists(origen / "Juego"));
    EXPECT_FALSE(std::filesystem::exists(origen / ".mudanza")) << "forgotten once the preference follows";
}

// Another folder the game cannot move to: the question says why before the player asks for a move.
TEST_F(Controlador, OtraCarpetaQueNoSirveLoDiceAntes) {
    const auto origen = instalado();
    // The file lies in the "Brimharrow" folder inside the chosen one, since that is where the game
    // would go and what has to be empty.
    escribir(banco.dir / "llena" / "Brimharrow" / "foto.png", "x");
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    ASSERT_TRUE(banco.esperar([&] { return p.man().has_value(); }));
    banco.calmar();
    // A destination with someone else's file gives "noVacia", one inside the game's present folder
    // gives "dentro", and a free one gives no reason. The questions are left unanswered, so each
    // new choice also has to work while the previous one is pending.
    const std::pair<std::filesystem::path, const char*> casos[] = {
        {banco.dir / "llena", "noVacia"}, {origen / "sub", "dentro"}, {banco.dir / "libre", nullptr}};
    for (const auto& [elegida, motivo] : casos) {
        SCOPED_TRACE(elegida.string());
        p.recibir({{"a", "carpeta"}});
        ASSERT_TRUE(banco.host->selector);
        const auto antes = banco.host->mensajes.size();
        banco.host->selector(elegida);
        banco.calmar();
        ASSERT_GT(banco.host->mensajes.size(), antes);
        const json eleccion = banco.host->mensajes[antes];
        EXPECT_EQ(eleccion.value("t", ""), "eleccion");
        // A free folder has no reason in its message; the default turns that absence into an empty
        // text. The null pointer is replaced before it could become a string.
        EXPECT_EQ(eleccion.value("motivo", ""), motivo ? motivo : "");
    }
}

TEST_F(Controlador, DesinstalarVuelveAlaPantallaDeInstalar) {
    const auto carpeta = instalado();
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    ASSERT_TRUE(banco.esperar([&] { return p.man().has_value(); }));
    banco.calmar();
    const auto ocupa =
        std::find_if(banco.host->mensajes.rbegin(), banco.host->mensajes.rend(), [](const json& m) {
            return m.value("t", "") == "estado";
        })->value("ocupa", std::int64_t{0});
    EXPECT_GT(ocupa, 250'000) << "the report says what the game takes";
    const auto desde = banco.host->mensajes.size();
    p.recibir({{"a", "desinstalar"}});
    ASSERT_TRUE(banco.esperar([&] { return !p.situacion().ordenEnMarcha(); }));
    banco.calmar();
    const std::vector<json> despues(banco.host->mensajes.begin() + static_cast<long>(desde),
                                    banco.host->mensajes.end());
    EXPECT_EQ(resumen(despues, true), (std::vector<std::string>{"estado(instalar,)", "aviso(desinstalado)"}));
    EXPECT_EQ(despues.back().value("bytes", std::int64_t{0}), ocupa);
    EXPECT_FALSE(despues.front().contains("ocupa"));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "Juego"));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "instalado.json"));
}

// A move that got the game whole to its new folder but ended before the preference followed: the
// next start has the preference follow, forgets the move and says where the game is.
TEST_F(Controlador, UnaMudanzaCortadaSeTerminaAlEmpezar) {
    const auto origen = instalado();
    const auto destino = banco.dir / "otra" / "Brimharrow";
    mudar({origen, Juego::brimharrow()}, destino, man);
    ASSERT_TRUE(std::filesystem::exists(origen / archivoMudanza));
    auto& p = banco.crear();
    EXPECT_EQ(p.instalador()->carpeta(), destino);
    EXPECT_EQ(banco.preferencias().leer("carpeta"), destino.string());
    EXPECT_FALSE(std::filesystem::exists(origen / archivoMudanza));
    p.recibir({{"a", "listo"}});
    banco.calmar();
    const auto avisos = banco.host->de("aviso");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].value("clave", ""), "mudado");
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
}

} // namespace
} // namespace brimharrow::prueba
