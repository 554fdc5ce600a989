// The game launch: the permission's checks and failure keys, the game's environment, and whole
// launches against the test account server with the sample game program.

#include <signal.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/servidor_cuentas.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/sitio.hpp"
#include "launch/lanzamiento.hpp"
#include "registros/registros.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// 32 bytes are ten groups of three plus two left over, so the text has 44 characters and a single
// '=' at its end.
const std::string k32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // bytes 0..31

// The defaults make an answer that permisoValido accepts, so a test that passes one argument
// spoils just that field and the refusal can only come from it.
json concedido(std::string permiso = k32, std::string cuenta = "jugador-1") {
    return {{"ok", true}, {"permiso", std::move(permiso)}, {"cuenta", std::move(cuenta)}};
}

// Empty text decodes to an empty value rather than to no value, so callers that need bytes must
// check the size as well as the success.
TEST(Lanzamiento, Base64Estricto) {
    EXPECT_EQ(base64Estricto("QUJD"), "ABC");
    EXPECT_EQ(base64Estricto("QUI="), "AB");
    EXPECT_EQ(base64Estricto("QQ=="), "A");
    EXPECT_EQ(base64Estricto(""), "");
    EXPECT_EQ(base64Estricto(k32)->size(), 32u);
    // Refused here are lengths that are not a multiple of four ("QQ", "QUJD="), a group with a
    // single digit ("Q===", 6 bits, less than a byte), padding before the end ("QQ==QUJD",
    // "Q=QQ"), whitespace, the URL alphabet's '-' and '_', and bytes outside ASCII.
    for (std::string malo : {"QQ", "QQ=", "Q===", "====", "QUJD\n", " QUJD", "QU JD", "QUJ-", "QUJ_",
                             "QQ==QUJD", "Q=QQ", "QUJD=", "QUJ\xc3\xa9"})
        EXPECT_FALSE(base64Estricto(malo)) << malo;
}

TEST(Lanzamiento, PermisoAceptable) {
    // One byte either side of the 32 that are accepted. With "==", "=" or no padding, the 31, 32
    // and 33 byte texts are all 44 characters long, so a check on the text's length could not tell
    // them apart; the decoded size has to be checked.
    const std::string k31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
    const std::string k33 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";
    ASSERT_EQ(base64Estricto(k31)->size(), 31u);
    ASSERT_EQ(base64Estricto(k33)->size(), 33u);
    auto p = permisoValido({200, concedido()});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->permiso, k32); // passed on in its base64 form
    EXPECT_EQ(p->cuenta, "jugador-1");

    // Each row departs from the accepted answer in one respect. The "base64url" row is k32 without
    // its final '=', 43 characters, so it is the missing padding that refuses it.
    struct Caso {
        const char* nombre;
        Respuesta r;
    } malos[] = {
        {"31 bytes", {200, concedido(k31)}},
        {"33 bytes", {200, concedido(k33)}},
        {"salto de linea", {200, concedido(k32.substr(0, 20) + "\n" + k32.substr(20))}},
        {"base64url", {200, concedido("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8")}},
        {"cuenta vacia", {200, concedido(k32, "")}},
        {"sin cuenta", {200, json{{"ok", true}, {"permiso", k32}}}},
        {"cuenta numero", {200, json{{"ok", true}, {"permiso", k32}, {"cuenta", 5}}}},
        {"ok falso", {200, json{{"ok", false}, {"permiso", k32}, {"cuenta", "c"}}}},
        {"ok texto", {200, json{{"ok", "true"}, {"permiso", k32}, {"cuenta", "c"}}}},
        {"201", {201, concedido()}},
        {"sin cuerpo", {200, std::nullopt}},
    };
    for (const auto& m : malos)
        EXPECT_FALSE(permisoValido(m.r)) << m.nombre;
}

// A 401 wins even over a body that asks for the second factor. Next comes falta_2fa, which wins
// over the status, 500 included. Only then does the status decide: 0, 429 and 5xx give "sinred",
// 404 gives "nohay" and the rest give "fallo". The flag must be the boolean true; the text "true"
// does not count.
TEST(Lanzamiento, ClavesDeFalloEnSuOrden) {
    const json f2 = {{"ok", false}, {"falta_2fa", true}};
    struct Caso {
        std::int64_t estado;
        std::optional<json> d;
        std::string clave;
    } casos[] = {
        {401, f2, "sesion"},
        {401, std::nullopt, "sesion"},
        {200, f2, "falta_2fa"},
        {403, f2, "falta_2fa"},
        {500, f2, "falta_2fa"},
        {200, json{{"ok", false}}, "fallo"},
        {200, json{{"ok", false}, {"falta_2fa", "true"}}, "fallo"},
        {403, std::nullopt, "fallo"},
        {0, std::nullopt, "sinred"},
        {429, std::nullopt, "sinred"},
        {500, std::nullopt, "sinred"},
        {502, std::nullopt, "sinred"},
        {503, json{{"ok", false}}, "sinred"},
        {404, std::nullopt, "nohay"},
        {499, std::nullopt, "fallo"},
        {400, std::nullopt, "fallo"},
        {302, std::nullopt, "fallo"},
        {200, concedido(), "fallo"}, // reached only when the permission was not acceptable
    };
    for (const auto& c : casos)
        EXPECT_EQ(claveFallo({c.estado, c.d}), c.clave) << c.estado << " " << (c.d ? c.d->dump() : "-");
}

// The process running `exe`, if any.
std::optional<pid_t> procesoDe(const fs::path& exe) {
    // The links in /proc hold resolved paths, so the wanted path is resolved too, or a link in the
    // temporary folder's own path would prevent a match. The weak form accepts a program that does
    // not exist.
    const fs::path buscado = fs::weakly_canonical(exe);
    std::error_code ec;
    // Processes come and go during the walk, so errors go into error codes instead of exceptions.
    // A link that cannot be read yields an empty path, which matches nothing, and the search moves
    // on.
    for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        // Only names made of digits are processes; this also keeps std::stoi from throwing on
        // entries such as "self".
        if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e2;
        if (fs::read_symlink(it->path() / "exe", e2) == buscado) return static_cast<pid_t>(std::stoi(nombre));
    }
    return std::nullopt;
}

// The environment the sample game recorded, once it has.
std::string esperarArchivo(const fs::path& archivo) {
    std::string s;
    // The game starts on its own time after the launch returns, so its file may be absent or half
    // written. BRIMHARROW_PANTALLA is the last variable in the list entornoDelJuego builds, which
    // makes it the one to wait for.
    esperarHasta([&] {
        s = leer(archivo);
        return s.find("BRIMHARROW_PANTALLA") != std::string::npos;
    });
    return s;
}

// Splits at the first '=' only, so the padding of a base64 permission stays in its value. Lines
// without '=' are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> variables(const std::string& texto) {
    std::map<std::string, std::string> r;
    std::istringstream in(texto);
    for (std::string linea; std::getline(in, linea);)
        if (auto igual = linea.find('='); igual != std::string::npos)
            r[linea.substr(0, igual)] = linea.substr(igual + 1);
    return r;
}

class Lanzar : public ::testing::Test {
  protected:
    // These are set in the test's own process before any launch, because the game is a separate
    // program and learns both places from its environment.
    void SetUp() override {
        // The game's per-user settings folder, and where the sample game records its environment.
        ::setenv("XDG_DATA_HOME", (tmp / "datos").c_str(), 1);
        ::setenv("BRIMHARROW_JUEGO_REGISTRO", registro.c_str(), 1);
        pedido.instalador = Instalador::crear(tmp / "Brimharrow", sinRed(), Juego::brimharrow());
    }
    void TearDown() override {
        // A launched game outlives the launcher, so each test has to end it. This must happen
        // while the program file still exists: Linux adds " (deleted)" to the link of a removed
        // program, and procesoDe would no longer find it.
        if (auto pid = procesoDe(pedido.instalador->ejecutable())) ::kill(*pid, SIGKILL);
        ::unsetenv("BRIMHARROW_JUEGO_REGISTRO");
    }

    // Call it once per test: copy_file throws if the program is already there. It does not create
    // folders either, hence the step before it.
    void ponerJuego() {
        const fs::path exe = pedido.instalador->ejecutable();
        fs::create_directories(exe.parent_path());
        fs::copy_file(fs::path(BRIMHARROW_BIN_DIR) / "brimharrow-juego", exe);
        fs::permissions(exe, static_cast<fs::perms>(0755));
    }
    // A failed ASSERT here only leaves this helper; the test goes on without a session. An account
    // with a second factor pending also gets 200.
    void entrar(const std::string& correo = "prueba@brimharrow.test") {
        ASSERT_EQ(
            c->api("POST", "/api/entrar", json{{"correo", correo}, {"clave", "brimharrow-prueba"}}).estado,
            200);
    }

    // The order of these members matters: registro and the client are built from tmp and servidor,
    // which must be constructed first and destroyed last.
    CarpetaTemporal tmp;
    fs::path registro = tmp / "registro.txt";
    ServidorCuentas servidor;
    std::shared_ptr<Cuentas> c = clienteDe(servidor.base(), tmp / "sesion.json");
    PedidoJuego pedido;
};

using Caso = ResultadoJuego::Caso;

TEST_F(Lanzar, PermisoConcedidoAbreElJuegoConSusVariables) {
    ponerJuego();
    entrar();
    pedido.versionManifiesto = "2.0.1";
    pedido.pantallaPreferida = "ventana";
    EXPECT_EQ(lanzarJuego(*c, pedido).caso, Caso::abierto);

    auto v = variables(esperarArchivo(registro));
    EXPECT_EQ(v["BRIMHARROW_LANZADOR"], "2.0.1"); // nothing installed: the held manifest's version
    EXPECT_EQ(base64Estricto(v["BRIMHARROW_PERMISO"]).value_or("").size(), 32u);
    EXPECT_EQ(v["BRIMHARROW_CUENTA"], "jugador-1");
    EXPECT_EQ(v["BRIMHARROW_PANTALLA"], "ventana"); // no settings file: the preference
    EXPECT_EQ(servidor.estado().permisos(), 1);

    // The permission request: POST with the platform, after the sign-in's CSRF token.
    auto p = servidor.pedidos();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().metodo + " " + p.back().ruta, "POST /cuentas/api/lanzador/permiso");
    EXPECT_EQ(json::parse(p.back().cuerpo), (json{{"plataforma", "mac"}}));

    // A second press while it runs: refused before any start.
    ASSERT_TRUE(procesoDe(pedido.instalador->ejecutable()));
    // The first game is still running, as just checked, so this result comes from finding it and
    // not from a failed start.
    EXPECT_EQ(lanzarJuego(*c, pedido).caso, Caso::yaAbierto);
    EXPECT_EQ(servidor.estado().permisos(), 2); // a fresh permission was asked for all the same
}

TEST_F(Lanzar, ElJuegoSobreviveEnSuPropiaSesion) {
    ponerJuego();
    entrar();
    ASSERT_EQ(lanzarJuego(*c, pedido).caso, Caso::abierto);
    // Once the record exists the new process is surely running the game's program, so procesoDe
    // can find it by its path.
    esperarArchivo(registro);
    auto pid = procesoDe(pedido.instalador->ejecutable());
    ASSERT_TRUE(pid);
    // A process whose session id equals its own id leads that session, so the end of the
    // launcher's session does not take the game with it.
    EXPECT_EQ(::getsid(*pid), *pid);
    EXPECT_NE(::getsid(*pid), ::getsid(0));
}

TEST_F(Lanzar, VersionYPantallaPorOrdenDePreferencia) {
    Permiso permiso{k32, "c"};
    auto v = entornoDelJuego(pedido, permiso);
    // Comparing the whole list also fixes its order, which the checks by position below rely on.
    // With nothing installed and an empty request, the fallbacks are "0" and "completa".
    EXPECT_EQ(v, (plataforma::Variables{{"BRIMHARROW_LANZADOR", "0"},
                                        {"BRIMHARROW_PERMISO", k32},
                                        {"BRIMHARROW_CUENTA", "c"},
                                        {"BRIMHARROW_PANTALLA", "completa"}}));

    // An installed game's version beats the manifest's; the game's own settings beat the preference.
    ponerJuego();
    escribir(pedido.instalador->estado("instalado.json"), codificar(Marca{"1.4.1", "2025-03-01T10:20:30Z"}));
    // Window=1 means "ventana", chosen to differ from the "completa" preference set below, so the
    // result shows which source won.
    escribir(tmp / "datos" / "DefaultCompany" / "Brimharrow" / "Option.ini",
             "[GRAPHIC SETTING]\nScreenSet=1\nWindow=1\n");
    pedido.versionManifiesto = "2.0.1";
    pedido.pantallaPreferida = "completa";
    v = entornoDelJuego(pedido, permiso);
    EXPECT_EQ(v[0].second, "1.4.1");
    EXPECT_EQ(v[3].second, "ventana");
}

TEST_F(Lanzar, RechazosDelServidor) {
    ponerJuego();
    // Nobody signed in; a fresh client first asks for the CSRF cookie.
    auto r = lanzarJuego(*c, pedido);
    EXPECT_EQ(r.caso, Caso::rechazado);
    EXPECT_EQ(r.motivo, "sesion");
    EXPECT_EQ(r.estado, 401);
    EXPECT_EQ(r.d, (json{{"ok", false}, {"error", "sesion"}}));
    auto p = servidor.pedidos();
    // Exactly two requests: the one for the cookie, then the permission itself.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].ruta, "/cuentas/api/sesion");

    // A second factor is pending.
    entrar("dos@brimharrow.test");
    r = lanzarJuego(*c, pedido);
    EXPECT_EQ(r.motivo, "falta_2fa");
    EXPECT_EQ(r.d, (json{{"ok", false}, {"falta_2fa", true}}));

    // Forced answers without a JSON object: "d" is an empty object.
    for (auto [estado, clave] : {std::pair{503, "sinred"}, {404, "nohay"}, {429, "sinred"}, {409, "fallo"}}) {
        servidor.http().forzarEstado("/cuentas/api/lanzador/permiso", estado);
        r = lanzarJuego(*c, pedido);
        EXPECT_EQ(r.caso, Caso::rechazado) << estado;
        EXPECT_EQ(r.motivo, clave) << estado;
        EXPECT_EQ(r.estado, estado);
        EXPECT_EQ(r.d, json::object()) << estado;
    }
    EXPECT_FALSE(procesoDe(pedido.instalador->ejecutable()));
    EXPECT_EQ(leer(registro), "");
}

TEST_F(Lanzar, PermisoMalFormadoNoAbreNada) {
    entrar();
    int aperturas = 0;
    // Stands in for the system call that opens a program and reports success, so no game needs to
    // be on disk and a count above zero would mean a launch was tried.
    AbrirPrograma abrir = [&](const fs::path&, const plataforma::Variables&) {
        ++aperturas;
        return std::error_code();
    };
    const std::string k31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
    for (const std::string& malo : {k31, k32 + "\n", std::string("no es base64")}) {
        servidor.estado().permisoFijo(malo);
        auto r = lanzarJuego(*c, pedido, abrir);
        EXPECT_EQ(r.caso, Caso::rechazado);
        EXPECT_EQ(r.motivo, "fallo");
        // The server's body is handed back whole on a refusal, even when it says ok.
        EXPECT_EQ(r.d, (json{{"ok", true}, {"permiso", malo}, {"cuenta", "jugador-1"}}));
    }
    EXPECT_EQ(aperturas, 0);
    servidor.estado().permisoFijo(k32);
    EXPECT_EQ(lanzarJuego(*c, pedido, abrir).caso, Caso::abierto);
    EXPECT_EQ(aperturas, 1);
}

TEST_F(Lanzar, SinServidorEsSinRed) {
    // Nothing is expected to listen on port 1 of this machine, so the connection fails and the
    // status stays 0. No game is installed either, yet the result is a refusal: the permission is
    // asked for before the program is opened.
    auto lejos = clienteDe("https://127.0.0.1:1/cuentas", tmp / "otra.json");
    auto r = lanzarJuego(*lejos, pedido);
    EXPECT_EQ(r.caso, Caso::rechazado);
    EXPECT_EQ(r.motivo, "sinred");
    EXPECT_EQ(r.estado, 0);
    EXPECT_EQ(r.d, json::object());
}

TEST_F(Lanzar, SiElSistemaNoPuedeAbrirloSeDicePorQue) {
    entrar(); // no game at the path
    auto r = lanzarJuego(*c, pedido);
    EXPECT_EQ(r.caso, Caso::noSeAbre);
    EXPECT_EQ(r.detalle, std::error_code(ENOENT, std::generic_category()).message());
}

// The game folder as a link to another place: the program there is not the one installed here.
TEST_F(Lanzar, UnJuegoAlOtroLadoDeUnEnlaceNoSeAbre) {
    ponerJuego();
    entrar();
    const fs::path juego = pedido.instalador->carpeta() / "Juego";
    // The program stays intact and reachable through the link, so only the check for links can
    // refuse it.
    fs::rename(juego, tmp / "otro");
    fs::create_directory_symlink(tmp / "otro", juego);
    const auto r = lanzarJuego(*c, pedido);
    EXPECT_EQ(r.caso, Caso::noSeAbre);
    EXPECT_FALSE(procesoDe(tmp / "otro/Brimharrow.app/Contents/MacOS/Brimharrow"));
    EXPECT_EQ(servidor.estado().permisos(), 0) << "no permission spent on it";
}

TEST_F(Lanzar, UnaParadaCortaLaPeticionDelPermiso) {
    ponerJuego();
    entrar();
    // The server takes its time; the launcher is quitting meanwhile: the stop comes once the request
    // is at the server.
    servidor.http().retrasar("/cuentas/api/lanzador/permiso", 20s);
    std::stop_source parada;
    // Stopping earlier could end the launch before anything was sent. The thread is declared after
    // the stop source, so it is joined before the source is destroyed.
    std::jthread quien([&] {
        esperarHasta([&] { return servidor.http().peticiones("/cuentas/api/lanzador/permiso") >= 1; });
        parada.request_stop();
    });
    // The real opener is named only to reach the last parameter, the stop token.
    auto r = lanzarJuego(*c, pedido, plataforma::abrirPrograma, parada.get_token());
    // No answer at all: the server would have granted the permission after its 20 s.
    EXPECT_EQ(r.caso, Caso::rechazado);
    EXPECT_EQ(r.estado, 0);
    EXPECT_FALSE(procesoDe(pedido.instalador->ejecutable()));
}

} // namespace
