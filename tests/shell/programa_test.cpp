// The page bridge: commands in, messages out, the state report and the preferences behind it.

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "accounts/servidor_cuentas.hpp"
#include "anfitrion_falso.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/sitio.hpp"
#include "gamesettings/pantalla_del_juego.hpp"

namespace brimharrow::prueba {
namespace {

using nlohmann::json;

// Shared fixture for the bridge tests: a test site and a bench holding the program, a fake host
// that records what the program asks of the desktop, and a queue whose clock the tests move by
// hand. Nothing queued reaches the host until a test runs the queue.
class Puente : public ::testing::Test {
  protected:
    // Declared before the bench because the bench is built from this site's server; members are
    // destroyed in reverse order, so the bench goes while the site still exists.
    Sitio sitio;
    Banco banco{sitio.servidor()};
};

// A dropped command must leave no job, no message, no opened address and no preferences file. Some
// entries carry a valid "idioma" on purpose: if the language were stored before the command is
// judged, the file check at the end would catch it.
TEST_F(Puente, OrdenesMalFormadasNoHacenNada) {
    auto& p = banco.crear();
    const json malas[] = {
        json::array({"listo"}),
        "listo",
        json::object(),
        {{"idioma", "en"}},
        {{"a", 5}, {"idioma", "en"}},
        {{"a", nullptr}},
        {{"a", "LISTO"}},
        {{"a", " listo"}},
        {{"a", "desconocida"}},
        {{"a", "inicio"}, {"modo", "Completa"}},
        {{"a", "inicio"}, {"modo", 1}},
        {{"a", "inicio"}},
        {{"a", "api"}, {"id", "7"}, {"metodo", "GET"}, {"ruta", "/api/sesion"}},
        {{"a", "api"}, {"id", 7}, {"metodo", "GET"}},
        {{"a", "google"}},
        {{"a", "google"}, {"cliente", 12}},
        // The language of a command that is dropped is dropped with it.
        {{"a", "desconocida"}, {"idioma", "en"}},
        {{"a", "limite"}, {"bytes", "5"}, {"idioma", "en"}},
        {{"a", "espejo"}, {"url", "cache.lan:8080"}, {"idioma", "en"}},
    };
    for (const auto& c : malas)
        p.recibir(c);
    // Nothing was started that could answer later, and nothing waits on the clock to do so.
    EXPECT_EQ(p.trabajosEnCurso(), 0);
    // Moving the clock an hour runs anything a command might have scheduled with a delay, so the
    // empty host below covers late effects as well as immediate ones.
    banco.cola->avanzar(std::chrono::hours(1));
    EXPECT_EQ(p.trabajosEnCurso(), 0);
    EXPECT_TRUE(banco.host->mensajes.empty());
    EXPECT_TRUE(banco.host->urls.empty());
    EXPECT_FALSE(std::filesystem::exists(banco.preferencias().archivo())) << "no preference was written";
}

TEST_F(Puente, ElIdiomaSeGuardaAntesDeLaOrden) {
    auto& p = banco.crear();
    // "fr" is not a language the page can choose: it is dropped, while the "listo" that carries it
    // still runs. The report therefore falls back to the preferred languages and the stored
    // preference stays absent.
    p.recibir({{"a", "listo"}, {"idioma", "fr"}});
    banco.cola->procesar();
    EXPECT_EQ(banco.host->de("estado").at(0)["idioma"], "es") << "from the preferred languages";
    EXPECT_FALSE(banco.preferencias().leer("idioma"));
    // The report that answers this same command already says "en", which holds only if the
    // language is stored before the handler builds its report.
    p.recibir({{"a", "listo"}, {"idioma", "en"}});
    banco.cola->procesar();
    EXPECT_EQ(banco.host->de("estado").back()["idioma"], "en");
    EXPECT_EQ(banco.preferencias().leer("idioma"), "en");
    // Stored by another tool: reported as it is.
    banco.preferencias().poner("idioma", "de");
    p.enviarEstado();
    banco.cola->procesar();
    EXPECT_EQ(banco.host->de("estado").back()["idioma"], "de");
    // The checks "listo" started end before the test does: the test site never stops, and a
    // handshake it is still serving when the process exits runs into OpenSSL's teardown.
    banco.calmar();
}

TEST_F(Puente, IdiomaSinPreferenciaSaleDelLocale) {
    // The first entry of the list decides, by its language part: "es_419" gives "es", while
    // "pt_BR" followed by "es" gives "en", because a later Spanish entry is not looked at. An
    // empty list gives "es".
    const std::pair<std::vector<std::string>, std::string> casos[] = {
        {{"es_419"}, "es"}, {{"pt_BR", "es"}, "en"}, {{}, "es"}, {{"en_US"}, "en"}, {{"es"}, "es"}};
    for (const auto& [lista, esperado] : casos) {
        Banco b(sitio.servidor());
        // The init-capture turns the structured binding into an ordinary copy, and the inner
        // lambda copies it again, so the function kept in the environment owns its list and does
        // not refer to the loop variable.
        auto& p = b.crear([lista = lista](Entorno& e) { e.idiomasPreferidos = [lista] { return lista; }; });
        EXPECT_EQ(p.idioma(), esperado) << (lista.empty() ? "-" : lista[0]);
    }
}

TEST_F(Puente, InicioGuardaElModoYLoEscribeEnElJuego) {
    // The file is written with Window=0 before the command, so a later Window=1 can only come from
    // the command itself.
    auto ini = PantallaDelJuego(Juego::brimharrow()).archivo();
    escribir(ini, "[GRAPHIC SETTING]\r\nScreenSet=1\r\nWindow=0\r\n");
    auto& p = banco.crear();
    p.recibir({{"a", "inicio"}, {"modo", "ventana"}});
    banco.cola->procesar();
    ASSERT_EQ(banco.host->mensajes.size(), 1u);
    const auto& e = banco.host->mensajes[0];
    EXPECT_EQ(e["t"], "estado");
    EXPECT_EQ(e["inicio"], "ventana");
    EXPECT_FALSE(e.contains("pantalla"));
    EXPECT_FALSE(e.contains("juego"));
    EXPECT_EQ(banco.preferencias().leer("pantalla"), "ventana");
    EXPECT_NE(leer(ini).find("Window=1"), std::string::npos);
    // The game's own setting wins over the stored one.
    escribir(ini, "[GRAPHIC SETTING]\r\nScreenSet=1\r\nWindow=0\r\n");
    EXPECT_EQ(p.pantalla(), "completa");
    // Without the game's file the answer comes from the preference the command stored, so
    // "ventana" returns. Both places have to be written by "inicio" for this fallback to agree
    // with the game.
    std::filesystem::remove(ini);
    EXPECT_EQ(p.pantalla(), "ventana");
}

TEST_F(Puente, EstadoRutaConVirgulillaYCarpetaRelativaIgnorada) {
    auto& p = banco.crear();
    p.enviarEstado("instalar");
    banco.cola->procesar();
    const auto& e = banco.host->mensajes.at(0);
    // The bench's directory plays the home folder, so the default path is reported with "~" while
    // carpeta() below still returns the full path.
    EXPECT_EQ(e["ruta"], "~/datos/Brimharrow");
    EXPECT_EQ(e["plataforma"], "mac");
    EXPECT_EQ(e["parcial"], false);
    EXPECT_EQ(e["instalado"], false);
    EXPECT_EQ(e["inicio"], "completa");
    EXPECT_GT(e["libre"].get<std::int64_t>(), 0);

    // A relative path is not resolved against the working directory: it is ignored, and the
    // default folder is used as if nothing had been stored.
    banco.preferencias().poner("carpeta", "relativa/Brimharrow");
    EXPECT_EQ(p.carpeta(), banco.dir / "datos" / "Brimharrow");
    banco.preferencias().poner("carpeta", "/no/existe/Brimharrow");
    EXPECT_EQ(p.carpeta(), "/no/existe/Brimharrow") << "a chosen folder is created by the install";
    // A stored folder gets the chooser's rule: the game never takes over "/" or a home folder.
    for (const auto& [guardada, carpeta] :
         std::vector<std::pair<std::string, std::string>>{{"/", "/Brimharrow"},
                                                          {"/home/ana", "/home/ana/Brimharrow"},
                                                          {"/home/ana/", "/home/ana/Brimharrow"}}) {
        // carpeta() applies the rule each time it reads the preference, with no restart between
        // rounds. The case with a trailing slash checks that "/home/ana/" and "/home/ana" end in
        // the same folder.
        banco.preferencias().poner("carpeta", guardada);
        EXPECT_EQ(p.carpeta(), carpeta) << guardada;
    }
    // ...but a stored folder that already holds an install by another name stays the game's folder.
    escribir(banco.dir / "otra" / "instalado.json", "{}");
    // The folder is not called Brimharrow, so by name alone it would become otra/Brimharrow. The
    // presence of instalado.json is what keeps it as it is; its content here is just an empty
    // object.
    banco.preferencias().poner("carpeta", (banco.dir / "otra").string());
    EXPECT_EQ(p.carpeta(), banco.dir / "otra");
}

TEST_F(Puente, EstadoConCarpetaDelJuegoPeroSinVersionEsParcial) {
    sitio.publicar("1.0.0", {{"Contents/MacOS/Brimharrow", bytes("exe", 1000)}});
    // One byte at the place of the game's executable, with no instalado.json: enough to count as
    // partial, not as installed.
    escribir(banco.dir / "datos" / "Brimharrow" / "Juego/Brimharrow.app/Contents/MacOS/Brimharrow", "x");
    auto& p = banco.crear();
    p.recibir({{"a", "listo"}});
    banco.calmar();
    const auto estados = banco.host->de("estado");
    // The first report describes only the disk; the second follows once the release is known. Its
    // figure is the 1000 published bytes less the 1 on disk, 999, plus 300000000 on top.
    ASSERT_EQ(estados.size(), 2u);
    EXPECT_EQ(estados[0]["parcial"], true);
    // The release is 1000 bytes, the folder holds one of them: the rest is still to come.
    EXPECT_EQ(estados[1]["necesita"], 300000999) << "what came counts as in place, the rest is needed";
}

TEST_F(Puente, ElSelectorDeCarpetas) {
    auto& p = banco.crear();
    p.recibir({{"a", "carpeta"}});
    ASSERT_EQ(banco.host->selectores, 1);
    // The host keeps the callback the program gave it, and the test calls it as the desktop would:
    // with no value for a cancelled chooser, with a path for a chosen folder.
    banco.host->selector(std::nullopt);
    banco.cola->procesar();
    EXPECT_TRUE(banco.host->mensajes.empty()) << "a cancelled chooser changes nothing";

    // The name is compared with its case: a folder called exactly "Brimharrow" is taken as it is,
    // while "brimharrow" or any other name gets a Brimharrow folder inside it.
    const std::pair<std::string, std::string> casos[] = {
        {"juegos/Brimharrow", "juegos/Brimharrow"},
        {"juegos/brimharrow", "juegos/brimharrow/Brimharrow"},
        {"juegos", "juegos/Brimharrow"},
    };
    for (const auto& [elegida, guardada] : casos) {
        p.recibir({{"a", "carpeta"}});
        banco.host->selector(banco.dir / elegida);
        // The choice has to settle before it is checked, because it must agree in three places:
        // the stored preference, the installer's folder and the path in the latest report.
        banco.calmar();
        EXPECT_EQ(banco.preferencias().leer("carpeta"), (banco.dir / guardada).string());
        EXPECT_EQ(p.instalador()->carpeta(), banco.dir / guardada);
        EXPECT_EQ(banco.host->de("estado").back()["ruta"], "~/" + guardada);
    }
}

TEST_F(Puente, CarpetaConUnaOrdenEnMarchaNoAbreNada) {
    sitio.publicar("1.0.0",
                   {{"Contents/MacOS/Brimharrow", bytes("exe", 1000)}, {"Contents/a", bytes("a", 100)}});
    auto& p = banco.crear();
    // The install has to count as running as soon as recibir returns: the chooser is asked for
    // right after it, with no turn of the queue between. Otherwise the folder could change under
    // an install that is already writing to it.
    p.recibir({{"a", "instalar"}});
    p.recibir({{"a", "carpeta"}});
    EXPECT_EQ(banco.host->selectores, 0);
    banco.calmar();
}

TEST_F(Puente, CadaComandoTieneSuManejador) {
    EXPECT_TRUE(banco.crear().comandos().completa());
}

TEST_F(Puente, OrdenesDeLaVentana) {
    auto& p = banco.crear();
    // Creating the program loads the page and shows the window once, before any command arrives.
    // The window commands below act on the host inside recibir, so the counts are read without
    // running the queue.
    EXPECT_EQ(banco.host->cargas, std::vector<std::filesystem::path>{banco.dir / "ui"});
    EXPECT_EQ(banco.host->mostrado, 1);
    p.recibir({{"a", "minimizar"}});
    p.recibir({{"a", "arrastrar"}});
    p.recibir({{"a", "abrir"}});
    p.recibir({{"a", "cerrar"}});
    EXPECT_EQ(banco.host->minimizado, 1);
    EXPECT_EQ(banco.host->arrastres, 1);
    // The path revealed is the application inside the Juego folder, not the install folder itself,
    // and it is asked for even though nothing has been installed.
    EXPECT_EQ(banco.host->revelados,
              std::vector<std::filesystem::path>{banco.dir / "datos/Brimharrow/Juego/Brimharrow.app"});
    EXPECT_EQ(banco.host->salidas, 1);
}

// The pause flag changes at once and needs no install in progress.
TEST_F(Puente, PausaYReanudar) {
    auto& p = banco.crear();
    p.recibir({{"a", "pausa"}});
    EXPECT_TRUE(p.instalador()->pausado());
    p.recibir({{"a", "reanudar"}});
    EXPECT_FALSE(p.instalador()->pausado());
}

TEST_F(Puente, ApiSoloConIdNumerico) {
    ServidorCuentas cuentas;
    auto& p =
        banco.crear([&](Entorno& e) { e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json"); });
    // An id given as text is refused, not converted to a number, even when it reads "7". The
    // second call is well formed but for its body, which is text and not an object: it is still
    // sent, with an empty body.
    p.recibir({{"a", "api"}, {"id", "7"}, {"metodo", "GET"}, {"ruta", "/api/sesion"}});
    p.recibir({{"a", "api"}, {"id", 7}, {"metodo", "GET"}, {"ruta", "/api/sesion"}, {"cuerpo", "texto"}});
    ASSERT_TRUE(banco.esperarMensaje([](const json& m) { return m["t"] == "api"; }));
    // The other call went nowhere: no call is in flight to answer it later.
    EXPECT_EQ(p.trabajosEnCurso(), 0);
    banco.cola->avanzar(std::chrono::hours(1));
    ASSERT_EQ(banco.host->de("api").size(), 1u);
    EXPECT_EQ(banco.host->de("api")[0]["id"], 7);
    EXPECT_EQ(banco.host->de("api")[0]["estado"], 200);
    const auto pedidos = cuentas.pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].ruta, "/cuentas/api/sesion");
    EXPECT_TRUE(pedidos[0].cuerpo.empty());
}

TEST_F(Puente, GoogleAbreElNavegadorYSeCancela) {
    auto& p = banco.crear([](Entorno& e) {
        e.google = std::make_unique<Google>("https://127.0.0.1:9/cuentas", "https://127.0.0.1:9");
    });
    p.recibir({{"a", "google"}, {"cliente", "cliente-de-prueba"}, {"idioma", "en"}});
    // The browser address is not ready when recibir returns, so the test waits for it. No answer
    // is needed from the server address given above, since the sign-in is cancelled before any
    // exchange.
    ASSERT_TRUE(banco.esperar([&] { return !banco.host->urls.empty(); }));
    EXPECT_NE(banco.host->urls[0].find("client_id=cliente-de-prueba"), std::string::npos)
        << banco.host->urls[0];
    EXPECT_NE(banco.host->urls[0].find("hl=en"), std::string::npos) << banco.host->urls[0];
    p.recibir({{"a", "google_no"}});
    auto i = banco.esperarMensaje([](const json& m) { return m["t"] == "google"; });
    ASSERT_TRUE(i);
    EXPECT_EQ(banco.host->mensajes[*i], json::parse(R"({"t":"google","ok":false,"motivo":"cancelado"})"));
    EXPECT_EQ(banco.host->mostrado, 1) << "only a successful sign-in brings the window to the front";
}

// When the desktop cannot do what the page asked, the page is told: the game folder that nothing
// showed, the sign-in address no browser opened (for the player to copy).
TEST_F(Puente, LoQueElEscritorioNoPudoHacerSeDice) {
    for (const bool bien : {true, false}) {
        SCOPED_TRACE(bien);
        // This bench hides the fixture's, so each round has a host with no messages from the
        // previous one. The two flags are set before the program exists, so every request to the
        // host sees them.
        Banco banco(sitio.servidor());
        banco.host->revelarBien = bien;
        banco.host->navegadorBien = bien;
        auto& p = banco.crear([](Entorno& e) {
            e.google = std::make_unique<Google>("https://127.0.0.1:9/cuentas", "https://127.0.0.1:9");
        });
        p.recibir({{"a", "abrir"}});
        p.recibir({{"a", "google"}, {"cliente", "cliente-de-prueba"}});
        ASSERT_TRUE(banco.esperar([&] { return !banco.host->urls.empty(); }));
        // The host records the address when it is asked to open it, while the failure messages
        // travel through the queue; without this turn they might not have arrived yet.
        banco.cola->procesar();
        EXPECT_EQ(banco.host->de("abrir").size(), bien ? 0u : 1u);
        const auto navegador = banco.host->de("navegador");
        ASSERT_EQ(navegador.size(), bien ? 0u : 1u);
        if (!bien) EXPECT_EQ(navegador[0].value("url", ""), banco.host->urls[0]);
        // Cancelling ends the sign-in that would otherwise still be pending when this round's
        // bench is destroyed.
        p.recibir({{"a", "google_no"}});
        ASSERT_TRUE(banco.esperarMensaje([](const json& m) { return m["t"] == "google"; }));
    }
}

TEST_F(Puente, UnEnlaceSoloAbreDireccionesWebEnElNavegador) {
    auto& p = banco.crear();
    // The scheme is matched without regard to case, yet the address is passed on exactly as the
    // page sent it, capitals included.
    const json web[] = {"https://brimharrow.example/notas/1.4?de=lanzador#arriba",
                        "HTTP://Brimharrow.Example/"};
    // Only http and https at the very first character count: a leading space or dash is enough to
    // refuse an address that would otherwise be valid. Values that are not text are dropped in the
    // same way.
    const json otras[] = {
        "javascript:alert(1)",
        "file:///etc/passwd",
        "brimharrow://lanzador/index.html",
        "ftp://brimharrow.example/juego",
        " https://brimharrow.example/",
        "-https://brimharrow.example/",
        "",
        7,
        nullptr,
        json::array({"https://brimharrow.example/"}),
    };
    for (const auto& u : otras)
        p.recibir({{"a", "enlace"}, {"url", u}});
    p.recibir({{"a", "enlace"}});
    EXPECT_TRUE(banco.host->urls.empty());
    for (const auto& u : web)
        p.recibir({{"a", "enlace"}, {"url", u}, {"idioma", "en"}});
    EXPECT_EQ(banco.host->urls, (std::vector<std::string>{web[0], web[1]}));
    banco.cola->procesar();
    EXPECT_TRUE(banco.host->mensajes.empty()) << "a link has no answer";
}

TEST_F(Puente, EnviarDesdeVariosHilosConservaElOrdenDeCadaUno) {
    auto& p = banco.crear();
    std::vector<std::thread> hilos;
    // Four threads send at once and nothing is delivered until the queue runs here. The order
    // between threads is free; only the order within each one is promised.
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([&p, h] {
            for (int i = 0; i < 200; ++i)
                p.enviar({{"t", "x"}, {"h", h}, {"i", i}});
        });
    for (auto& t : hilos)
        t.join();
    // The JSON library throws when it writes text that is not valid UTF-8. The message is lost
    // alone: "fin", sent after it, still arrives.
    p.enviar({{"t", "roto"}, {"texto", std::string("\xff\xfe", 2)}});
    p.enviar({{"t", "fin"}});
    banco.cola->procesar();
    // siguiente[h] is the next number expected from thread h. A message out of order or repeated
    // fails the comparison in the loop, and ending at 200 for each thread shows that none was
    // lost.
    std::vector<int> siguiente(4, 0);
    for (const auto& m : banco.host->de("x"))
        EXPECT_EQ(m["i"], siguiente[m["h"].get<int>()]++);
    EXPECT_EQ(siguiente, std::vector<int>(4, 200));
    EXPECT_TRUE(banco.host->de("roto").empty()) << "text that is not UTF-8 drops the whole message";
    EXPECT_EQ(banco.host->mensajes.back()["t"], "fin");
}

TEST_F(Puente, UnMensajeLlegaDespuesDeQueElLlamanteVuelve) {
    auto& p = banco.crear();
    p.enviar({{"t", "x"}});
    EXPECT_TRUE(banco.host->mensajes.empty()) << "evaluated later, on the main queue";
    banco.cola->procesar();
    EXPECT_EQ(banco.host->mensajes.size(), 1u);
}

// The diagnostics name account calls by method and path (the query left out: it may carry a token)
// and outcomes by key, never by content.
TEST_F(Puente, ElDiarioAnotaLlamadasYResultadosSinSecretos) {
    ServidorCuentas cuentas;
    // Log lines may be written from threads other than the test's, so the list is guarded both
    // when a line is added and when it is read at the end.
    std::mutex m;
    std::vector<std::string> lineas;
    auto& p = banco.crear([&](Entorno& e) {
        e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json");
        e.google = std::make_unique<Google>("https://127.0.0.1:9/cuentas", "https://127.0.0.1:9");
        e.anotar = [&](const std::string& l) {
            std::lock_guard g(m);
            lineas.push_back(l);
        };
    });
    p.recibir({{"a", "api"},
               {"id", 7},
               {"metodo", "POST"},
               {"ruta", "/api/entrar?token=SECRETO"},
               {"cuerpo", {{"clave", "SECRETO"}}}});
    ASSERT_TRUE(banco.esperarMensaje([](const json& j) { return j["t"] == "api"; }));
    p.recibir({{"a", "google"}, {"cliente", "c"}});
    ASSERT_TRUE(banco.esperar([&] { return !banco.host->urls.empty(); }));
    p.recibir({{"a", "google_no"}});
    ASSERT_TRUE(banco.esperarMensaje([](const json& j) { return j["t"] == "google"; }));

    std::lock_guard g(m);
    // The status is taken from the answer the page got, so the test ties the log to that answer
    // and not to one particular outcome of the sign-in.
    const std::string estado = std::to_string(banco.host->de("api").at(0)["estado"].get<int>());
    EXPECT_EQ(lineas, (std::vector<std::string>{"api #7 POST /api/entrar " + estado, "google cancelado"}));
}

TEST(LlamadaApi, SoloConIdEnteroYTextosMetodoYRuta) {
    // The id must be a JSON integer: 7.5, "7" and null are all refused, as is a missing one.
    // Method and path must both be present and be text.
    const json ignoradas[] = {
        json::array(),
        json{{"a", "api"}},
        {{"id", "7"}, {"metodo", "GET"}, {"ruta", "/api/sesion"}},
        {{"id", 7.5}, {"metodo", "GET"}, {"ruta", "/api/sesion"}},
        {{"id", nullptr}, {"metodo", "GET"}, {"ruta", "/api/sesion"}},
        {{"metodo", "GET"}, {"ruta", "/api/sesion"}},
        {{"id", 7}, {"ruta", "/api/sesion"}},
        {{"id", 7}, {"metodo", "GET"}},
        {{"id", 7}, {"metodo", 1}, {"ruta", "/api/sesion"}},
        {{"id", 7}, {"metodo", "GET"}, {"ruta", json::array({"/api/sesion"})}},
    };
    for (const auto& k : ignoradas)
        EXPECT_FALSE(llamadaApi(k)) << k;

    // The sign of the id does not matter, since it only comes back with the answer.
    auto l = llamadaApi({{"id", -3}, {"metodo", "get"}, {"ruta", "/api/x"}, {"cuerpo", {{"x", 1}}}});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->id, -3);
    EXPECT_EQ(l->metodo, "get") << "checked by the account client, which refuses it";
    EXPECT_EQ(l->cuerpo, (json{{"x", 1}}));
    EXPECT_FALSE(llamadaApi({{"id", 1}, {"metodo", "POST"}, {"ruta", "/api/x"}, {"cuerpo", "[1]"}})->cuerpo);
}

// The text of a body nested `niveles` deep (itself the first level), of objects or of arrays: values
// are made from it by the parser, so nothing recurses while making them.
std::string cuerpoHondo(std::size_t niveles, bool objetos) {
    // The first level is always an object, so both loops start at 1. With 3 levels, objects give
    // {"x":{"x":{"x":1}}} and arrays give {"x":[[1]]}; the closing loop mirrors the opening one.
    std::string texto = "{\"x\":";
    for (std::size_t i = 1; i < niveles; ++i)
        texto += objetos ? "{\"x\":" : "[";
    texto += "1";
    for (std::size_t i = 1; i < niveles; ++i)
        texto += objetos ? "}" : "]";
    return texto + "}";
}

TEST(LlamadaApi, UnCuerpoDemasiadoHondoSeRechazaSinAgotarLaPila) {
    // nivelesCuerpo is the deepest body accepted, so the cases sit on both sides of that edge,
    // with objects and with arrays.
    struct Caso {
        std::size_t niveles;
        bool seDecodifica;
    };
    // 200 000 levels exhaust the stack of any thread that copies, compares or writes the body.
    const Caso casos[] = {{1, true},     {2, true},       {nivelesCuerpo, true}, {nivelesCuerpo + 1, false},
                          {1000, false}, {200'000, false}};
    for (const bool objetos : {true, false})
        for (const auto& caso : casos) {
            const std::string cuerpo = cuerpoHondo(caso.niveles, objetos);
            const auto l = llamadaApi(
                json::parse(R"({"a":"api","id":1,"metodo":"POST","ruta":"/api/x","cuerpo":)" + cuerpo + "}"));
            EXPECT_EQ(l.has_value(), caso.seDecodifica) << caso.niveles << " levels, objects " << objetos;
            // Comparing two bodies recurses once per level, so it is done only for those accepted;
            // a refused one is never compared or printed, only its depth is.
            if (l) {
                EXPECT_EQ(l->cuerpo, json::parse(cuerpo));
            }
        }
}

TEST_F(Puente, LlamadasRespondenConSuIdEnCualquierOrden) {
    ServidorCuentas cuentas;
    // Only the list is slow, so the call with id -3, although posted first, has to be overtaken by
    // the other three.
    cuentas.http().retrasar("/cuentas/api/lista", std::chrono::milliseconds(1500));
    auto& p =
        banco.crear([&](Entorno& e) { e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json"); });
    // The session first, as the page starts: calls go one at a time only until the server's CSRF
    // cookie is known.
    p.recibir({{"a", "api"}, {"id", 1}, {"metodo", "GET"}, {"ruta", "/api/sesion"}});
    ASSERT_TRUE(banco.esperar([&] { return banco.host->de("api").size() == 1; }));
    // Cleared so that the wait below counts just the four calls that follow.
    banco.host->mensajes.clear();
    p.recibir({{"a", "api"}, {"id", -3}, {"metodo", "GET"}, {"ruta", "/api/lista"}});
    p.recibir({{"a", "api"}, {"id", 7}, {"metodo", "GET"}, {"ruta", "/api/sesion"}});
    p.recibir({{"a", "api"}, {"id", 8}, {"metodo", "get"}, {"ruta", "/api/sesion"}});
    p.recibir({{"a", "api"}, {"id", 9}, {"metodo", "POST"}, {"ruta", "/api/salir"}, {"cuerpo", "[1]"}});
    ASSERT_TRUE(banco.esperar([&] { return banco.host->de("api").size() == 4; }));
    // Answers are looked up by id because the order among 7, 8 and 9 is not fixed; only the slow
    // one has a known place, the last.
    std::map<std::int64_t, json> porId;
    for (const auto& m : banco.host->de("api"))
        porId[m.at("id").get<std::int64_t>()] = m;
    EXPECT_EQ(porId[7], (json{{"t", "api"}, {"id", 7}, {"estado", 200}, {"d", {{"conectado", false}}}}));
    EXPECT_EQ(porId[8], (json{{"t", "api"}, {"id", 8}, {"estado", 400}, {"d", nullptr}})) << "refused unsent";
    EXPECT_EQ(porId[9]["estado"], 200);
    EXPECT_EQ(porId[-3]["estado"], 200);
    EXPECT_EQ(banco.host->de("api").back()["id"], -3) << "the slow call answers last";
    for (const auto& pedido : cuentas.pedidos())
        if (pedido.ruta == "/cuentas/api/salir") EXPECT_EQ(pedido.cuerpo, "{}") << "a body that is no object";
}

// A page that floods the launcher with account calls: a few run at once, a bounded number wait, the
// rest are answered at once as failed; every call gets exactly one answer.
TEST_F(Puente, LasLlamadasEnCursoTienenUnTope) {
    ServidorCuentas cuentas;
    cuentas.http().retrasar("/cuentas/api/lista", std::chrono::milliseconds(100));
    auto& p =
        banco.crear([&](Entorno& e) { e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json"); });
    p.recibir({{"a", "api"}, {"id", 0}, {"metodo", "GET"}, {"ruta", "/api/sesion"}});
    ASSERT_TRUE(banco.esperar([&] { return banco.host->de("api").size() == 1; }));
    banco.host->mensajes.clear();

    constexpr int kLlamadas = 200;
    // With 4 calls running and 64 waiting, 68 are admitted, and 200 - 68 = 132 must be refused.
    // The figures come from Relevo, so a change of its limits moves the expectations too.
    const int admitidas = Relevo::aLaVez + static_cast<int>(Relevo::enEspera);
    const auto inicio = std::chrono::steady_clock::now();
    for (int i = 1; i <= kLlamadas; ++i)
        p.recibir({{"a", "api"}, {"id", i}, {"metodo", "GET"}, {"ruta", "/api/lista"}});
    banco.cola->procesar();
    // Answered by now: every call past the queue, failed; of the admitted ones, at most those the
    // server answered while the flood was being posted (a slow machine posts slowly).
    std::size_t rechazadas = 0;
    // Status 0 marks a call that got no answer from the server, which is how a refused call is
    // told from an admitted one.
    for (const auto& m : banco.host->de("api"))
        if (m["estado"] == 0) ++rechazadas;
    EXPECT_EQ(rechazadas, static_cast<std::size_t>(kLlamadas - admitidas))
        << "the calls past the queue are answered at once";

    ASSERT_TRUE(banco.esperar([&] { return banco.host->de("api").size() == kLlamadas; }));
    // 68 calls at 4 a time are 17 rounds of 0.1 s, or 1.7 s; the check below accepts a tenth less,
    // 1.53 s. It is only a lower bound, so a slow machine cannot fail it.
    const std::chrono::duration<double> lapso = std::chrono::steady_clock::now() - inicio;
    std::set<int> ids;
    for (const auto& m : banco.host->de("api"))
        EXPECT_TRUE(ids.insert(m["id"].get<int>()).second) << "answered twice: " << m["id"];
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kLlamadas));
    // Refused calls must not reach the server at all: it sees the admitted ones and no more.
    EXPECT_EQ(cuentas.http().peticiones("/cuentas/api/lista"), admitidas);
    // 68 calls of 100 ms each, four at a time, take at least 1.7 s; all at once would take 0.1 s.
    EXPECT_GE(lapso.count(), 0.1 * admitidas / Relevo::aLaVez * 0.9);
}

// Play, through the controller: the outcome of the launch on the page, or the launcher's end.
class Jugar : public Puente {
  protected:
    void SetUp() override {
        Puente::SetUp();
        // The launch is replaced by a function that records the executable and its variables and
        // returns resultadoAbrir. It reads that member when called, so a test can choose a failure
        // after the program has been created.
        banco.crear([&](Entorno& e) {
            e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json");
            e.abrirJuego = [this](const std::filesystem::path& exe, const plataforma::Variables& v) {
                abiertos.push_back({exe, v});
                return resultadoAbrir;
            };
        });
    }
    // Signs in as the page does, through the relay.
    void entrar() {
        // Counting the earlier answers lets the wait recognise the new one even if some are
        // already there.
        const auto antes = banco.host->de("api").size();
        banco.programa->recibir(
            {{"a", "api"},
             {"id", 1},
             {"metodo", "POST"},
             {"ruta", "/api/entrar"},
             {"cuerpo", {{"correo", "prueba@brimharrow.test"}, {"clave", "brimharrow-prueba"}}}});
        ASSERT_TRUE(banco.esperar([&] { return banco.host->de("api").size() > antes; }));
        ASSERT_EQ(banco.host->de("api").back()["estado"], 200);
        // Signing in leaves no messages behind, so tests can count only what the launch produces.
        banco.host->mensajes.clear();
    }

    ServidorCuentas cuentas;
    std::vector<std::pair<std::filesystem::path, plataforma::Variables>> abiertos;
    // A default error code means success, so the game opens unless a test sets another value.
    std::error_code resultadoAbrir;
};

TEST_F(Jugar, ConPermisoAbreElJuegoYSaleUnMomentoDespues) {
    entrar();
    banco.programa->recibir({{"a", "jugar"}});
    banco.calmar();
    ASSERT_EQ(abiertos.size(), 1u);
    EXPECT_EQ(abiertos[0].first, banco.programa->instalador()->ejecutable());
    // The player is checked by position, as the third variable, so reordering the variables the
    // launcher passes breaks this line.
    EXPECT_EQ(abiertos[0].second.at(2).second, "jugador-1");
    EXPECT_TRUE(banco.host->mensajes.empty()) << "a started game has nothing to show";
    // The two steps bracket the delay: at 1100 ms the launcher is still there, and 100 ms more,
    // 1200 in all, make it leave.
    banco.cola->avanzar(std::chrono::milliseconds(1100));
    EXPECT_EQ(banco.host->salidas, 0);
    banco.cola->avanzar(std::chrono::milliseconds(100));
    EXPECT_EQ(banco.host->salidas, 1) << "1.2 s after the game started";
}

TEST_F(Jugar, LosRechazosLleganALaPagina) {
    // Nobody has signed in yet, so the refusal comes back as "sesion" with its details under "d".
    banco.programa->recibir({{"a", "jugar"}});
    banco.calmar();
    ASSERT_EQ(banco.host->mensajes.size(), 1u);
    EXPECT_EQ(banco.host->mensajes[0],
              (json{{"t", "jugar"}, {"r", "sesion"}, {"d", {{"ok", false}, {"error", "sesion"}}}}));

    entrar();
    // Here the permission is granted and the system refuses to start the program, so the page gets
    // an "error" message with the system's own text instead of a "jugar" one.
    resultadoAbrir = std::make_error_code(std::errc::permission_denied);
    banco.programa->recibir({{"a", "jugar"}});
    banco.calmar();
    ASSERT_EQ(banco.host->mensajes.size(), 1u);
    EXPECT_EQ(banco.host->mensajes[0],
              (json{{"t", "error"}, {"clave", "otro"}, {"detalle", resultadoAbrir.message()}}));
    // Five seconds is well past the 1.2 s after which a successful launch ends the launcher, so a
    // failed one has scheduled no exit.
    banco.cola->avanzar(std::chrono::seconds(5));
    EXPECT_EQ(banco.host->salidas, 0);
}

TEST_F(Jugar, MientrasUnaOrdenTrabajaNoSeAbreElJuego) {
    entrar();
    // An install that takes its time.
    for (const auto& a :
         sitio
             .publicar("1.0.0", {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n"},
                                 {"Contents/Resources/Data/grande", bytes("grande", 2'000'000)}})
             .archivos)
        sitio.http().lento(Sitio::rutaArchivo(a.sha256), 200'000);
    banco.programa->recibir({{"a", "instalar"}});
    ASSERT_TRUE(banco.programa->situacion().ordenEnMarcha());
    banco.programa->recibir({{"a", "jugar"}});
    banco.cola->procesar();
    ASSERT_EQ(banco.host->de("jugar").size(), 1u);
    EXPECT_EQ(banco.host->de("jugar")[0], (json{{"t", "jugar"}, {"r", "ocupado"}, {"d", json::object()}}));
    EXPECT_TRUE(abiertos.empty());
    EXPECT_EQ(cuentas.estado().permisos(), 0) << "not even a permission was asked for";
    // Ending the program stops the slow install first; the site is put back to normal only when
    // nothing is downloading from it.
    banco.programa->terminar();
    sitio.http().restablecer();
}

TEST_F(Jugar, EnModoCapturaUnRechazoSeNarra) {
    // The program made in SetUp is destroyed before the new one is created, so the two never share
    // the bench.
    banco.programa.reset();
    banco.crear([&](Entorno& e) {
        e.cuentas = clienteDe("https://127.0.0.1:1/cuentas", banco.dir / "otra.json");
        e.captura = Captura{"x.png", 12};
    });
    banco.programa->recibir({{"a", "jugar"}});
    banco.calmar();
    // No server answers at the address given, so the status in brackets is 0 and the reason is
    // "sinred", not the "sesion" that a reachable server gives when nobody is signed in.
    EXPECT_EQ(banco.narracion.back(), "no se abre el juego: sinred (0)");
    EXPECT_EQ(banco.host->de("jugar").at(0)["r"], "sinred");
}

TEST_F(Jugar, SalirMientrasElServidorPiensaNoEsperaSuRespuesta) {
    entrar();
    cuentas.http().retrasar("/cuentas/api/lanzador/permiso", std::chrono::seconds(30));
    banco.programa->recibir({{"a", "jugar"}});
    // Until the server holds the request (its count is not on the main queue: looked at, not waited on).
    prueba::esperarHasta([&] { return cuentas.http().peticiones("/cuentas/api/lanzador/permiso") > 0; });
    ASSERT_EQ(cuentas.http().peticiones("/cuentas/api/lanzador/permiso"), 1);
    // Well short of the 30 s the server takes, however busy the machine.
    const auto antes = std::chrono::steady_clock::now();
    // terminar has to abandon the request in flight: waiting for its answer would take about 30 s,
    // twice the limit checked below.
    banco.programa->terminar();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(15));
    // Anything the abandoned request left in the queue runs now, so a late permission that still
    // opened the game would show up in the check that follows.
    banco.cola->procesar();
    EXPECT_TRUE(abiertos.empty()) << "no game after the launcher was told to end";
    EXPECT_EQ(banco.programa->trabajosEnCurso(), 0);
}

} // namespace
} // namespace brimharrow::prueba
