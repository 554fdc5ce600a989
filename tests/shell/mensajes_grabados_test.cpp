// The messages the real controller sends in its main situations, held against the page tests'
// fixture (tests/ui/mensajes.json), which the page tests load instead of copies of their own. A key
// renamed, added, dropped or retyped on this side fails here first; recording the fixture again then
// makes the page tests see the change:
//   BRIMHARROW_GRABAR_MENSAJES=1 build/bin/pruebas_shell --gtest_filter='MensajesGrabados.*'

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "accounts/servidor_cuentas.hpp"
#include "anfitrion_falso.hpp"
#include "apoyo/sitio.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "platform/archivos.hpp"
#include "publicar/publicar.hpp"

namespace brimharrow::prueba {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The fields whose values are part of the contract, not just their kind: the page picks its screen,
// text or branch by them.
const std::set<std::string> valoresFijos = {"t",    "pantalla", "juego",     "clave", "r",     "motivo",
                                            "modo", "ok",       "esperando", "orden", "enUso", "caducada"};

// How two messages differ in shape: keys, kinds of values (numbers are one kind), and the values of
// the fields above. Empty when they agree.
std::string diferencia(const json& grabado, const json& fijado, const std::string& donde) {
    auto tipo = [](const json& j) {
        return j.is_number() ? std::string("number") : std::string(j.type_name());
    };
    if (tipo(grabado) != tipo(fijado))
        return donde + ": " + tipo(grabado) + " here, " + tipo(fijado) + " in the fixture";
    if (!grabado.is_object()) return "";
    for (const auto& [clave, valor] : grabado.items()) {
        if (!fijado.contains(clave)) return donde + "." + clave + ": missing from the fixture";
        if (auto d = diferencia(valor, fijado.at(clave), donde + "." + clave); !d.empty()) return d;
        if (valoresFijos.contains(clave) && valor != fijado.at(clave))
            return donde + "." + clave + ": " + valor.dump() + " here, " + fijado.at(clave).dump() +
                   " in the fixture";
    }
    for (const auto& [clave, _] : fijado.items())
        if (!grabado.contains(clave)) return donde + "." + clave + ": in the fixture, not sent any more";
    return "";
}

// A plain HTTP GET on loopback, as the player's browser would do it; the answer is not needed.
void pedirEnLocal(int puerto, const std::string& objetivo) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string pedido = "GET " + objetivo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::write(s, pedido.data(), pedido.size()), static_cast<ssize_t>(pedido.size()));
    char basura[512];
    while (::read(s, basura, sizeof basura) > 0) {
    }
    ::close(s);
}

Archivos juego(const std::string& version) {
    Archivos a;
    a["Contents/MacOS/Brimharrow"] = "#!/bin/sh\n" + bytes("exe", 3000);
    a["Contents/Info.plist"] = infoPlist(version);
    a["Contents/Resources/Data/level1"] = bytes("nivel" + version, 200'000);
    return a;
}

class MensajesGrabados : public ::testing::Test {
  protected:
    void SetUp() override {
        man = sitio.publicar("1.0.0", juego("1.0.0"));
        escribir(sitio.raiz() / "descargas" / "novedades.json",
                 R"({"versiones":{"1.0.0":{"es":["Nuevo mapa"],"en":["New map"]}}})");
    }

    // The first message after `desde` that `es` accepts; the test fails without one.
    json esperar(const std::function<bool(const json&)>& es, std::size_t desde = 0) {
        auto i = banco.esperarMensaje(es, desde);
        EXPECT_TRUE(i) << "no such message";
        return i ? banco.host->mensajes[*i] : json();
    }
    static std::function<bool(const json&)> de(const std::string& t) {
        return [t](const json& m) { return m.value("t", "") == t; };
    }

    Sitio sitio;
    Banco banco{sitio.servidor()};
    Manifiesto man;
    ServidorCuentas cuentas;
};

TEST_F(MensajesGrabados, CoincidenConLosDeLasPruebasDeLaPagina) {
    std::map<std::string, json> g;
    auto& p = banco.crear([&](Entorno& e) {
        e.cuentas = clienteDe(cuentas.base(), banco.dir / "sesion.json");
        e.google = std::make_unique<Google>(cuentas.base(), cuentas.http().url());
        // The game "starts" without running anything; watched, it ends at once.
        e.abrirJuego = [](const fs::path&, const plataforma::Variables&) { return std::error_code(); };
        e.abrirJuegoVigilado = [](const fs::path&, const plataforma::Variables&, EsperarJuego& esperar) {
            esperar = [](std::stop_token) {
                return std::optional<plataforma::FinHijo>(plataforma::FinHijo{});
            };
            return std::error_code();
        };
    });
    const auto& m = banco.host->mensajes;

    // A new folder: the install screen with the release's figures, and the notes.
    p.recibir({{"a", "listo"}});
    g["novedades"] = esperar(de("novedades"));
    banco.calmar();
    p.recibir({{"a", "volver"}});
    g["estadoInstalar"] =
        esperar([](const json& j) { return j.value("pantalla", "") == "instalar"; }, m.size());

    // The install, slowed so that it reports its download; it ends on the main screen.
    for (const auto& a : man.archivos)
        sitio.http().lento(Sitio::rutaArchivo(a.sha256), 400'000);
    auto desde = m.size();
    p.recibir({{"a", "instalar"}});
    g["progreso"] =
        esperar([](const json& j) { return j.value("t", "") == "progreso" && j["modo"] == "desc"; }, desde);
    // The window closed meanwhile: the page asks what to do.
    p.pedirCierre();
    g["cerrar"] = esperar(de("cerrar"), desde);
    g["estadoPrincipal"] = esperar([](const json& j) { return j.value("juego", "") == "listo"; }, desde);
    sitio.http().restablecer();

    // A repair ends with its notice.
    desde = m.size();
    p.recibir({{"a", "reparar"}});
    g["avisoReparado"] = esperar(de("aviso"), desde);
    banco.calmar();

    // Another run holds the install folder: the failure says so by a field.
    {
        const auto cerrojo = p.instalador()->instalacion().tomarCerrojo();
        desde = m.size();
        p.recibir({{"a", "reparar"}});
        g["errorEnUso"] = esperar(de("error"), desde);
        banco.calmar();
    }

    // The server away: an installed game is playable offline; an order waits for the server and
    // tries again by itself; a server that answers with a failure stops the order with it.
    sitio.http().forzarEstado("/descargas/version.json", 503);
    desde = m.size();
    p.recibir({{"a", "listo"}});
    g["estadoSinRed"] = esperar([](const json& j) { return j.value("juego", "") == "sinred"; }, desde);
    desde = m.size();
    p.recibir({{"a", "reparar"}});
    g["espera"] = esperar(de("espera"), desde);
    // Any report while it waits says so.
    desde = m.size();
    p.recibir({{"a", "limite"}, {"bytes", 0}});
    g["estadoEsperando"] = esperar(de("estado"), desde);
    p.recibir({{"a", "cancelar"}});
    sitio.http().forzarEstado("/descargas/version.json", 500);
    desde = m.size();
    p.recibir({{"a", "reparar"}});
    g["errorRed"] = esperar(de("error"), desde);
    sitio.http().restablecer();

    // A release larger than any disk.
    {
        auto manifiesto = json::parse(leer(sitio.raiz() / "descargas/manifiestos/1.0.0.json"));
        manifiesto["archivos"][0]["tamano"] = 4'000'000'000'000'000'000;
        sitio.reemplazarManifiesto("1.0.0", manifiesto.dump());
        fs::remove_all(p.instalador()->app());
        fs::remove(p.instalador()->estado("manifiesto.json"));
        desde = m.size();
        p.recibir({{"a", "reparar"}});
        g["errorEspacio"] = esperar(de("error"), desde);
        banco.calmar();
        man = sitio.publicar("1.0.0", juego("1.0.0"));
    }

    // A version document changed on the server after it was signed, then one whose signature has
    // expired: both refused, the installed game left as it was.
    {
        const fs::path version = sitio.raiz() / "descargas/version.json";
        std::string cambiado = leer(version);
        cambiado.insert(cambiado.size() - 1, R"(,"otra":1)");
        escribir(version, cambiado);
        desde = m.size();
        p.recibir({{"a", "reparar"}});
        g["errorFirma"] = esperar(de("error"), desde);
        banco.calmar();
        publicar::refirmar(sitio.raiz(), {BRIMHARROW_CLAVE_RAIZ_PRUEBAS}, "2027-01-01T00:00:00Z",
                           std::nullopt);
        desde = m.size();
        p.recibir({{"a", "reparar"}});
        g["errorCaducada"] = esperar(de("error"), desde);
        banco.calmar();
        man = sitio.publicar("1.0.0", juego("1.0.0"));
    }

    // An account call, answered.
    desde = m.size();
    p.recibir({{"a", "api"}, {"id", 1}, {"metodo", "GET"}, {"ruta", "/api/sesion"}});
    g["apiSesion"] = esperar(de("api"), desde);

    // Play with nobody signed in.
    desde = m.size();
    p.recibir({{"a", "jugar"}});
    g["jugarSesion"] = esperar(de("jugar"), desde);

    // Play while the game of this folder runs.
    {
        p.recibir({{"a", "instalar"}});
        banco.calmar();
        const fs::path exe = p.instalador()->ejecutable();
        fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, static_cast<fs::perms>(0755));
        std::string ruta = exe.string(), segundos = "60";
        char* argv[] = {ruta.data(), segundos.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, ruta.c_str(), nullptr, nullptr, argv, environ), 0);
        // An order cannot change the files of a running game.
        desde = m.size();
        p.recibir({{"a", "reparar"}});
        g["errorAbierto"] = esperar(de("error"), desde);
        banco.calmar();
        desde = m.size();
        p.recibir({{"a", "api"},
                   {"id", 2},
                   {"metodo", "POST"},
                   {"ruta", "/api/entrar"},
                   {"cuerpo", {{"correo", "prueba@brimharrow.test"}, {"clave", "brimharrow-prueba"}}}});
        esperar(de("api"), desde);
        // Play finds it running: a state of the main screen, until it is gone.
        desde = m.size();
        p.recibir({{"a", "jugar"}});
        g["estadoEnMarcha"] =
            esperar([](const json& j) { return j.value("juego", "") == "enmarcha"; }, desde);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        desde = m.size();
        banco.cola->avanzar(VigiaJuego::cadaVistazo);
        esperar([](const json& j) { return j.value("juego", "") == "listo"; }, desde);
        banco.calmar();
    }

    // A new release before Play, with the launcher staying open: updated first, then the game
    // runs; it ends at once.
    {
        sitio.publicar("1.1.0", juego("1.1.0"));
        p.recibir({{"a", "quedarse"}, {"si", true}});
        desde = m.size();
        p.recibir({{"a", "jugar"}});
        g["antesDeJugar"] = esperar(de("antesDeJugar"), desde);
        g["estadoAbriendo"] =
            esperar([](const json& j) { return j.value("juego", "") == "abriendo"; }, desde);
        g["estadoJugando"] = esperar([](const json& j) { return j.value("juego", "") == "jugando"; }, desde);
        g["avisoJuegoBreve"] = esperar(de("aviso"), desde);
        banco.calmar();
        p.recibir({{"a", "quedarse"}, {"si", false}});
    }

    // Google sign-in: cancelled, then through to the loopback redirect.
    desde = m.size();
    p.recibir({{"a", "google"}, {"cliente", "cliente-de-prueba"}});
    ASSERT_TRUE(banco.esperar([&] { return !banco.host->urls.empty(); }));
    p.recibir({{"a", "google_no"}});
    g["googleCancelado"] = esperar(de("google"), desde);
    banco.host->urls.clear();
    desde = m.size();
    p.recibir({{"a", "google"}, {"cliente", "cliente-de-prueba"}});
    ASSERT_TRUE(banco.esperar([&] { return !banco.host->urls.empty(); }));
    std::smatch partes;
    const std::string url = banco.host->urls[0];
    ASSERT_TRUE(
        std::regex_search(url, partes, std::regex("redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A([0-9]+)")));
    const int puerto = std::stoi(partes[1]);
    ASSERT_TRUE(std::regex_search(url, partes, std::regex("[?&]state=([A-Za-z0-9_-]+)")));
    pedirEnLocal(puerto, "/?state=" + partes[1].str() + "&code=4%2Fcodigo-de-prueba");
    g["googleOk"] = esperar(de("google"), desde);
    banco.calmar();

    // A release published while the launcher was away: it updates by itself, and says so.
    sitio.publicar("1.2.0", juego("1.2.0"));
    desde = m.size();
    p.recibir({{"a", "listo"}});
    g["estadoActualizando"] =
        esperar([](const json& j) { return j.value("t", "") == "estado" && j.contains("orden"); }, desde);
    banco.calmar();

    const fs::path fixture = BRIMHARROW_MENSAJES_GRABADOS;
    if (const char* grabar = std::getenv("BRIMHARROW_GRABAR_MENSAJES");
        grabar && std::string(grabar) == "1") {
        // One message a line, in a fixed order, so that a change reads well in a diff.
        std::string texto = "{\n";
        for (auto it = g.begin(); it != g.end(); ++it)
            texto += "  " + json(it->first).dump() + ": " + it->second.dump() +
                     (std::next(it) == g.end() ? "\n" : ",\n");
        texto += "}\n";
        ASSERT_FALSE(plataforma::escribirAtomico(fixture, texto));
        GTEST_SKIP() << "recorded " << fixture;
    }
    const json fijados = json::parse(leer(fixture));
    for (const auto& [situacion, mensaje] : g) {
        ASSERT_TRUE(fijados.contains(situacion)) << situacion << " is not in the fixture";
        EXPECT_EQ(diferencia(mensaje, fijados.at(situacion), situacion), "") << mensaje.dump();
    }
    for (const auto& [situacion, _] : fijados.items())
        EXPECT_TRUE(g.contains(situacion)) << situacion << ": in the fixture, not recorded here";
}

} // namespace
} // namespace brimharrow::prueba
