// The game launch: the permission's checks and failure keys, the game's environment, and whole
// launches against the test account server with the sample game program.

#include <signal.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/lanzamiento.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "registros/registros.hpp"
#include "servidor_cuentas.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string k32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // bytes 0..31

// Builds the body of a granted permission. The defaults are the acceptable answer, so a case
// overrides only the part it wants to spoil.
json concedido(std::string permiso = k32, std::string cuenta = "jugador-1") {
    return {{"ok", true}, {"permiso", std::move(permiso)}, {"cuenta", std::move(cuenta)}};
}

TEST(Lanzamiento, Base64Estricto) {
    EXPECT_EQ(base64Estricto("QUJD"), "ABC");
    EXPECT_EQ(base64Estricto("QUI="), "AB");
    EXPECT_EQ(base64Estricto("QQ=="), "A");
    EXPECT_EQ(base64Estricto(""), "");
    // 32 bytes are ten groups of three and two bytes over, hence 44 characters ending in one "=".
    EXPECT_EQ(base64Estricto(k32)->size(), 32u);
    // Refused here: missing, surplus or misplaced "=", whitespace at any position, the URL
    // alphabet's "-" and "_", and bytes outside ASCII. "QUJD=" holds a complete group and still
    // fails, because its length of 5 is not a multiple of 4.
    for (std::string malo : {"QQ", "QQ=", "Q===", "====", "QUJD\n", " QUJD", "QU JD", "QUJ-", "QUJ_",
                             "QQ==QUJD", "Q=QQ", "QUJD=", "QUJ\xc3\xa9"})
        EXPECT_FALSE(base64Estricto(malo)) << malo;
}

TEST(Lanzamiento, PermisoAceptable) {
    const std::string k31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
    const std::string k33 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";
    // Both neighbours of 32 must decode properly, otherwise the refusals below could come from bad
    // base64 instead of the length.
    ASSERT_EQ(base64Estricto(k31)->size(), 31u);
    ASSERT_EQ(base64Estricto(k33)->size(), 33u);
    auto p = permisoValido({200, concedido()});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->permiso, k32); // passed on in its base64 form
    EXPECT_EQ(p->cuenta, "jugador-1");

    // Each row departs from the accepted answer in one respect, so a failure points at one check.
    // The "base64url" row is k32 without its final "=": 43 characters, with no character outside
    // the ordinary alphabet.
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
    // The whole Respuesta goes in, status included: a 201 with a perfect body is refused just as a
    // 200 without a body is.
    for (const auto& m : malos)
        EXPECT_FALSE(permisoValido(m.r)) << m.nombre;
}

// The rows fix the precedence. A 401 wins over the body, so 401 with falta_2fa gives "sesion";
// next falta_2fa wins over the status, so 500 with it gives "falta_2fa" and not "sinred"; then the
// status decides, with "fallo" for what is left. The flag counts only as the boolean true: the
// text "true" gives "fallo".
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

// Collects what a launch sends and whether it quit.
struct Registro {
    // Taken by the callbacks. The tests read the fields without it, after lanzarJuego has
    // returned.
    std::mutex candado;
    std::vector<json> mensajes;
    int salidas = 0;

    // The callbacks hold a pointer to this object, so it must outlive the SalidasJuego returned
    // and its copies. abrir is left untouched, so a launch with these outputs starts the real
    // program.
    SalidasJuego salidas_(std::chrono::milliseconds espera = 0ms) {
        SalidasJuego s;
        s.enviar = [this](json m) {
            std::lock_guard l(candado);
            mensajes.push_back(std::move(m));
        };
        s.salir = [this] {
            std::lock_guard l(candado);
            ++salidas;
        };
        s.espera = espera;
        return s;
    }
};

// The process running `exe`, if any.
std::optional<pid_t> procesoDe(const fs::path& exe) {
    // The links under /proc name the resolved file, so symbolic links in the temporary path are
    // resolved before comparing. The weak form also accepts a path where no game was placed.
    const fs::path buscado = fs::weakly_canonical(exe);
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        // Only the entries of /proc made up entirely of digits are processes; this also guarantees
        // that stoi below gets a number.
        if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e2;
        // A process that has ended or belongs to another user yields an empty path, which matches
        // nothing. Its error goes to e2, because an error in ec would end the loop.
        if (fs::read_symlink(it->path() / "exe", e2) == buscado) return static_cast<pid_t>(std::stoi(nombre));
    }
    return std::nullopt;
}

// Polls for up to 200 x 50 ms = 10 s, since the game is a separate process that writes its record
// in its own time. A missing file reads as "", so waiting can begin before it exists. After the
// limit it returns whatever is there and leaves the failure to the caller's expectations.
std::string esperarArchivo(const fs::path& archivo) {
    for (int i = 0; i < 200; ++i) {
        std::string s = leer(archivo);
        if (s.find("BRIMHARROW_PANTALLA") != std::string::npos) return s;
        std::this_thread::sleep_for(50ms);
    }
    return leer(archivo);
}

// Splits at the first "=" only, because a base64 value may end in "=" and must keep it. Lines
// without "=" are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> variables(const std::string& texto) {
    std::map<std::string, std::string> r;
    std::istringstream in(texto);
    for (std::string linea; std::getline(in, linea);)
        if (auto igual = linea.find('='); igual != std::string::npos)
            r[linea.substr(0, igual)] = linea.substr(igual + 1);
    return r;
}

// Gives each test its own folder, account server, client and session file, so that no sign-in or
// installed game passes from one test to the next.
class Lanzar : public ::testing::Test {
  protected:
    void SetUp() override {
        // The game's per-user settings folder, and where the sample game records its environment.
        ::setenv("XDG_DATA_HOME", (tmp / "datos").c_str(), 1);
        ::setenv("BRIMHARROW_JUEGO_REGISTRO", registro.c_str(), 1);
        pedido.instalador = Instalador::crear(tmp / "Brimharrow");
    }
    // The game runs in a session of its own and would otherwise go on after the test.
    void TearDown() override {
        if (auto pid = procesoDe(pedido.instalador->ejecutable())) ::kill(*pid, SIGKILL);
        ::unsetenv("BRIMHARROW_JUEGO_REGISTRO");
    }

    // Copies the program instead of linking it: /proc would show a link's target, and procesoDe
    // would not find the game at this test's path. copy_file throws if the target exists, so call
    // this once per test.
    void ponerJuego() {
        const fs::path exe = pedido.instalador->ejecutable();
        fs::create_directories(exe.parent_path());
        fs::copy_file(fs::path(BRIMHARROW_BIN_DIR) / "brimharrow-juego", exe);
        fs::permissions(exe, static_cast<fs::perms>(0755));
    }
    // A failed ASSERT here leaves only this helper; the test goes on with its failure recorded.
    // The account with a pending second factor also gets 200 at this step.
    void entrar(const std::string& correo = "prueba@brimharrow.test") {
        ASSERT_EQ(
            c->api("POST", "/api/entrar", json{{"correo", correo}, {"clave", "brimharrow-prueba"}}).estado,
            200);
    }

    // Declaration order matters from here on: registro and the client's session file are paths
    // inside tmp, and the client needs the address of a server already started.
    CarpetaTemporal tmp;
    fs::path registro = tmp / "registro.txt";
    ServidorCuentas servidor;
    std::shared_ptr<Cuentas> c = clienteDe(servidor.base(), tmp / "sesion.json");
    PedidoJuego pedido;
    Registro r;
};

TEST_F(Lanzar, PermisoConcedidoAbreElJuegoConSusVariablesYSale) {
    ponerJuego();
    entrar();
    pedido.versionManifiesto = "2.0.1";
    pedido.pantallaPreferida = "ventana";
    const auto antes = std::chrono::steady_clock::now();
    lanzarJuego(*c, pedido, r.salidas_(1200ms));
    // Only a lower bound: the launch must hold for the full espera, but a busy machine may take
    // longer.
    EXPECT_GE(std::chrono::steady_clock::now() - antes, 1200ms);
    EXPECT_EQ(r.salidas, 1);
    EXPECT_TRUE(r.mensajes.empty());

    auto v = variables(esperarArchivo(registro));
    EXPECT_EQ(v["BRIMHARROW_LANZADOR"], "2.0.1"); // nothing installed: the held manifest's version
    // The server chooses the permission, so its decoded size is checked and not its value.
    EXPECT_EQ(base64Estricto(v["BRIMHARROW_PERMISO"]).value_or("").size(), 32u);
    EXPECT_EQ(v["BRIMHARROW_CUENTA"], "jugador-1");
    EXPECT_EQ(v["BRIMHARROW_PANTALLA"], "ventana"); // no settings file: the preference
    EXPECT_EQ(servidor.estado().permisos(), 1);

    // The permission request: POST with the platform, after the sign-in's CSRF token.
    auto p = servidor.pedidos();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().metodo + " " + p.back().ruta, "POST /cuentas/api/lanzador/permiso");
    EXPECT_EQ(json::parse(p.back().cuerpo), (json{{"plataforma", "mac"}}));

    // A second press while it runs: refused before any start, the launcher stays.
    ASSERT_TRUE(procesoDe(pedido.instalador->ejecutable()));
    lanzarJuego(*c, pedido, r.salidas_());
    ASSERT_EQ(r.mensajes.size(), 1u);
    EXPECT_EQ(r.mensajes[0], (json{{"t", "error"}, {"clave", "abierto"}, {"detalle", ""}}));
    // Still the 1 of the first launch, as r accumulates over both.
    EXPECT_EQ(r.salidas, 1);
    EXPECT_EQ(servidor.estado().permisos(), 2); // a fresh permission was asked for all the same
}

TEST_F(Lanzar, ElJuegoSobreviveEnSuPropiaSesion) {
    ponerJuego();
    entrar();
    lanzarJuego(*c, pedido, r.salidas_());
    ASSERT_EQ(r.salidas, 1);
    // The record proves that the game's own program is running; before that, the new process could
    // still show the test's executable in /proc.
    esperarArchivo(registro);
    auto pid = procesoDe(pedido.instalador->ejecutable());
    ASSERT_TRUE(pid);
    // A process whose session id equals its own pid leads that session, so the end of the
    // launcher's session does not reach it.
    EXPECT_EQ(::getsid(*pid), *pid);
    EXPECT_NE(::getsid(*pid), ::getsid(0));
}

TEST_F(Lanzar, VersionYPantallaPorOrdenDePreferencia) {
    Permiso permiso{k32, "c"};
    auto v = entornoDelJuego(pedido, permiso);
    EXPECT_EQ(v, (plataforma::Variables{{"BRIMHARROW_LANZADOR", "0"},
                                        {"BRIMHARROW_PERMISO", k32},
                                        {"BRIMHARROW_CUENTA", "c"},
                                        {"BRIMHARROW_PANTALLA", "completa"}}));

    // An installed game's version beats the manifest's; the game's own settings beat the preference.
    ponerJuego();
    escribir(pedido.instalador->estado("instalado.json"), codificar(Marca{"1.4.1", "2025-03-01T10:20:30Z"}));
    escribir(tmp / "datos" / "DefaultCompany" / "Brimharrow" / "Option.ini",
             "[GRAPHIC SETTING]\nScreenSet=1\nWindow=1\n");
    // Both values differ from what the files give, so the results show which source won: "1.4.1"
    // over "2.0.1", and "ventana" over "completa".
    pedido.versionManifiesto = "2.0.1";
    pedido.pantallaPreferida = "completa";
    v = entornoDelJuego(pedido, permiso);
    EXPECT_EQ(v[0].second, "1.4.1");
    EXPECT_EQ(v[3].second, "ventana");
}

TEST_F(Lanzar, RechazosDelServidor) {
    // The game is in place, so the absence of a process at the end is due to the refusals and not
    // to a missing program.
    ponerJuego();
    // Nobody signed in; a fresh client first asks for the CSRF cookie.
    lanzarJuego(*c, pedido, r.salidas_());
    ASSERT_EQ(r.mensajes.size(), 1u);
    EXPECT_EQ(r.mensajes[0],
              (json{{"t", "jugar"}, {"r", "sesion"}, {"d", {{"ok", false}, {"error", "sesion"}}}}));
    auto p = servidor.pedidos();
    // The session request that fetches the CSRF cookie, then the permission request itself.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].ruta, "/cuentas/api/sesion");

    // A second factor is pending.
    entrar("dos@brimharrow.test");
    lanzarJuego(*c, pedido, r.salidas_());
    ASSERT_EQ(r.mensajes.size(), 2u);
    EXPECT_EQ(r.mensajes[1],
              (json{{"t", "jugar"}, {"r", "falta_2fa"}, {"d", {{"ok", false}, {"falta_2fa", true}}}}));

    // Forced answers without a JSON object: "d" is an empty object.
    for (auto [estado, clave] : {std::pair{503, "sinred"}, {404, "nohay"}, {429, "sinred"}, {409, "fallo"}}) {
        servidor.http().forzarEstado("/cuentas/api/lanzador/permiso", estado);
        lanzarJuego(*c, pedido, r.salidas_());
        EXPECT_EQ(r.mensajes.back(), (json{{"t", "jugar"}, {"r", clave}, {"d", json::object()}})) << estado;
    }
    EXPECT_EQ(r.salidas, 0);
    EXPECT_FALSE(procesoDe(pedido.instalador->ejecutable()));
    EXPECT_EQ(leer(registro), "");
}

TEST_F(Lanzar, PermisoMalFormadoNoAbreNada) {
    entrar();
    int aperturas = 0;
    auto salidas = r.salidas_();
    // Replaces the real start with a counter that reports success, since a default error_code
    // means no error. That is why this test places no game.
    salidas.abrir = [&](const fs::path&, const plataforma::Variables&) {
        ++aperturas;
        return std::error_code();
    };
    const std::string k31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
    for (const std::string& malo : {k31, k32 + "\n", std::string("no es base64")}) {
        servidor.estado().permisoFijo(malo);
        lanzarJuego(*c, pedido, salidas);
        EXPECT_EQ(r.mensajes.back(),
                  (json{{"t", "jugar"},
                        {"r", "fallo"},
                        {"d", {{"ok", true}, {"permiso", malo}, {"cuenta", "jugador-1"}}}}));
    }
    EXPECT_EQ(aperturas, 0);
    // The counterpart: with a good permission the same outputs open once, so the zero above is due
    // to the permissions. The messages stay at 3, because a successful launch sends none.
    servidor.estado().permisoFijo(k32);
    lanzarJuego(*c, pedido, salidas);
    EXPECT_EQ(aperturas, 1);
    EXPECT_EQ(r.mensajes.size(), 3u);
    EXPECT_EQ(r.salidas, 1);
}

TEST_F(Lanzar, SinRedEnModoCapturaTambienImprime) {
    // Nothing is expected to listen on this port, so the connection fails and the status is the 0
    // seen in the printed line.
    auto lejos = clienteDe("https://127.0.0.1:1/cuentas", tmp / "otra.json");
    pedido.captura = true;
    testing::internal::CaptureStdout();
    lanzarJuego(*lejos, pedido, r.salidas_());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no se abre el juego: sinred (0)\n");
    ASSERT_EQ(r.mensajes.size(), 1u);
    EXPECT_EQ(r.mensajes[0], (json{{"t", "jugar"}, {"r", "sinred"}, {"d", json::object()}}));
}

TEST_F(Lanzar, SiElSistemaNoPuedeAbrirloSeInformaYNoSeSale) {
    entrar(); // no game at the path
    lanzarJuego(*c, pedido, r.salidas_());
    ASSERT_EQ(r.mensajes.size(), 1u);
    // The detail is the library's own text for ENOENT, requested and not spelled out, so the
    // expectation follows the system's wording.
    EXPECT_EQ(r.mensajes[0], (json{{"t", "error"},
                                   {"clave", "otro"},
                                   {"detalle", std::error_code(ENOENT, std::generic_category()).message()}}));
    EXPECT_EQ(r.salidas, 0);
}

TEST_F(Lanzar, JugarNoBloquea) {
    ponerJuego();
    entrar();
    std::mutex m;
    std::condition_variable cv;
    bool salio = false;
    SalidasJuego s;
    s.enviar = [](json) {};
    s.salir = [&] {
        std::lock_guard l(m);
        salio = true;
        // Notified with the lock still held: the test cannot wake, return and destroy cv before
        // this call is over.
        cv.notify_all();
    };
    s.espera = 0ms;
    jugar(c, pedido, s);
    std::unique_lock l(m);
    // The predicate covers a salir that ran before the wait began. The 30 s are reached only when
    // the launch never gets to quit.
    EXPECT_TRUE(cv.wait_for(l, 30s, [&] { return salio; }));
}

} // namespace
