// What a screen reader hears of the real launcher in its real window: an X server and a session bus
// of the test's own, the desktop's accessibility bus on it (at-spi-bus-launcher, which starts
// at-spi2-registryd), and an AT-SPI client (lector.py, pyatspi) that records what is announced and
// focused and dumps the tree on request. The page is walked through its screens by a page script
// (guiones/lector.js), a step at each F9; the keyboard is a player's, through xdotool.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apoyo/sitio.hpp"
#include "cuentas_prueba/cuentas_prueba.hpp"
#include "proceso_prueba.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A text in the page's two languages.
struct Texto {
    std::string es, en;
    const std::string& de(const std::string& idioma) const { return idioma == "es" ? es : en; }
};

class Lector : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null && command -v dbus-daemon >/dev/null && "
                        "command -v xdotool >/dev/null && test -x /usr/libexec/at-spi-bus-launcher && "
                        "/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0)
            GTEST_SKIP() << "needs Xvfb, dbus-daemon, xdotool, at-spi2-core and python3-pyatspi";
        // The launcher must find the accessibility bus: nothing of this process switches it off.
        ::unsetenv("NO_AT_BRIDGE");
        ::unsetenv("GTK_A11Y");
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        auto x = servidorX(dir.ruta());
        ASSERT_TRUE(x.proceso) << "no X server";
        x_ = std::move(x.proceso);
        pantalla_ = x.direccion;
        auto bus = busDeSesion(dir.ruta());
        ASSERT_TRUE(bus.proceso) << "no session bus";
        bus_ = std::move(bus.proceso);
        direccion_ = bus.direccion;
        const std::map<std::string, std::string> sesion{{"DISPLAY", pantalla_},
                                                        {"DBUS_SESSION_BUS_ADDRESS", direccion_},
                                                        {"XDG_RUNTIME_DIR", dir.ruta().string()}};
        atspi_ = std::make_unique<Proceso>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, sesion);
        lector_ = std::make_unique<Proceso>(
            std::vector<std::string>{"/usr/bin/python3", BRIMHARROW_DIR_PRUEBAS_SHELL "/lector.py",
                                     (dir / "lector").string()},
            sesion);
        ASSERT_TRUE(hasta([&] { return fs::exists(dir / "lector.listo"); }, 30s))
            << "lector.py did not start";

        sitio_.publicar("1.0.0", {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 2000)},
                                  {"Contents/Info.plist", infoPlist("1.0.0")},
                                  {"Contents/Resources/Data/level1", bytes("nivel", 300'000)}});
        cuentas_ = std::make_unique<EstadoCuentas>();
        servidorCuentas_ = std::make_unique<ServidorPrueba>(dir / "vacio", BRIMHARROW_CERT_PRUEBAS_PEM,
                                                            BRIMHARROW_CERT_PRUEBAS_CLAVE);
        montarCuentas(servidorCuentas_->http(), *cuentas_);
        servidorCuentas_->iniciar();
    }
    void TearDown() override {
        lanzador_.reset();
        if (servidorCuentas_) servidorCuentas_->detener();
    }

    // The launcher in its window, in `idioma`, with the page script `guion` (none: the page alone).
    void lanzar(const std::string& idioma, const std::string& guion = "") {
        escribir(dir / "config/Brimharrow Lanzador/preferencias.json", R"({"idioma": ")" + idioma + "\"}\n");
        std::vector<std::string> args{BRIMHARROW_BIN_DIR "/brimharrow-pruebas"};
        if (!guion.empty()) {
            escribir(dir / "guion.js", guion);
            args.insert(args.end(), {"--guion", (dir / "guion.js").string()});
        }
        lanzador_ = std::make_unique<Proceso>(
            args,
            std::map<std::string, std::string>{{"DISPLAY", pantalla_},
                                               {"DBUS_SESSION_BUS_ADDRESS", direccion_},
                                               {"XDG_DATA_HOME", (dir / "datos").string()},
                                               {"XDG_CONFIG_HOME", (dir / "config").string()},
                                               {"XDG_STATE_HOME", (dir / "estado").string()},
                                               {"XDG_RUNTIME_DIR", dir.ruta().string()},
                                               {"HOME", dir.ruta().string()},
                                               {"BRIMHARROW_SESION", (dir / "sesion.json").string()},
                                               {"BRIMHARROW_CUENTAS", servidorCuentas_->url() + "/cuentas"},
                                               {"LANGUAGE", idioma},
                                               {"LANG", "C.UTF-8"}});
    }

    // The application's tree as the screen reader has it now.
    json arbol() {
        fs::remove(dir / "arbol.json");
        Proceso lectura({"/usr/bin/python3", BRIMHARROW_DIR_PRUEBAS_SHELL "/lector.py", "--arbol",
                         (dir / "arbol.json").string()},
                        {{"DISPLAY", pantalla_}, {"DBUS_SESSION_BUS_ADDRESS", direccion_}});
        if (lectura.terminado(60s) != 0) return json::array();
        return json::parse(leer(dir / "arbol.json"), nullptr, false);
    }

    // The tree once `condicion` holds of it.
    json arbolCuando(const std::function<bool(const json&)>& condicion) {
        json a;
        hasta([&] { return condicion(a = arbol()); }, 90s);
        return a;
    }

    // What the screen reader was told by itself, from the `desde`-th event on.
    std::vector<json> eventos(std::size_t desde = 0) {
        std::ifstream f(dir / "lector.eventos");
        std::vector<json> r;
        std::size_t i = 0;
        for (std::string linea; std::getline(f, linea); ++i)
            if (i >= desde) r.push_back(json::parse(linea, nullptr, false));
        return r;
    }
    // The object that last took the keyboard focus: "role: name".
    std::string foco() {
        std::string r;
        for (const auto& e : eventos())
            if (e.value("tipo", "") == "foco") r = e.value("rol", "") + ": " + e.value("nombre", "");
        return r;
    }

    // Keys pressed into the launcher's window, as xdotool names them.
    bool teclas(const std::string& nombres) {
        const std::string orden = "DISPLAY=" + pantalla_ +
                                  " xdotool search --sync --onlyvisible --class org.brimharrow.Lanzador "
                                  "windowfocus --sync key --delay 150 " +
                                  nombres + " >/dev/null 2>&1";
        return std::system(orden.c_str()) == 0;
    }

    std::string diario() { return leer(dir / "estado" / "Brimharrow Lanzador" / "brimharrow.log"); }

    Sitio sitio_;
    CarpetaTemporal dir;
    std::unique_ptr<Proceso> x_, bus_, atspi_, lector_, lanzador_;
    std::string pantalla_, direccion_;
    std::unique_ptr<EstadoCuentas> cuentas_;
    std::unique_ptr<ServidorPrueba> servidorCuentas_;
};

// The node of role `rol` named `nombre` in the tree; null when there is none.
const json* buscar(const json& arbol, const std::string& rol, const std::string& nombre) {
    for (const auto& n : arbol)
        if (n.value("rol", "") == rol && n.value("nombre", "") == nombre) return &n;
    return nullptr;
}
bool tiene(const json& n, const std::string& estado) {
    const auto& e = n["estados"];
    return std::find(e.begin(), e.end(), estado) != e.end();
}
std::string nombreDeVentana(const json& arbol) {
    for (const auto& n : arbol)
        if (n.value("rol", "") == "frame") return n.value("nombre", "");
    return "";
}

// What the page's polite live region says now (WebKitGTK sends no event when its text changes: the
// tree is what tells it).
std::string anuncio(const json& arbol) {
    for (const auto& n : arbol)
        if (n.value("id", "") == "anuncio") {
            EXPECT_EQ(n.value("rol", ""), "status bar");
            EXPECT_EQ(n.value("live", ""), "polite") << n.dump();
            return n.value("texto", "");
        }
    return "";
}
bool dice(const json& arbol, const std::string& texto) {
    return anuncio(arbol).find(texto) != std::string::npos;
}

// Every control a player can reach is named, and none is of a role a screen reader cannot say.
void todoNombrado(const json& arbol, const std::string& donde) {
    static const std::set<std::string> controles{"push button", "toggle button", "check box", "radio button",
                                                 "entry",       "password text", "link",      "combo box"};
    for (const auto& n : arbol) {
        const auto rol = n.value("rol", "");
        if (controles.contains(rol) && tiene(n, "showing"))
            EXPECT_FALSE(n.value("nombre", "").empty()) << donde << ": a " << rol << " without a name";
        if (tiene(n, "focusable") && tiene(n, "showing"))
            EXPECT_NE(rol, "unknown") << donde << ": a focusable object of unknown role: " << n.dump();
    }
}

class LectorPantallas : public Lector, public ::testing::WithParamInterface<const char*> {};

// Each screen in the page's language: the window's title names it, its controls have their roles
// and names, focus is on its next action, and what changed by itself is said once.
TEST_P(LectorPantallas, CadaPantallaSeOyeEnSuIdioma) {
    const std::string idioma = GetParam();
    auto T = [&](const Texto& t) { return t.de(idioma); };
    const auto guion =
        "const idioma = \"" + idioma + "\";\n" + leer(BRIMHARROW_DIR_PRUEBAS_SHELL "/guiones/lector.js");
    lanzar(idioma, guion);
    const std::string boton = "push button";

    // The install screen, and the sign-in form beside it.
    const Texto instalar{"Instalar", "Install"};
    auto a = arbolCuando([&](const json& a) {
        return buscar(a, boton, T(instalar)) && buscar(a, "password text", T({"Contraseña", "Password"})) &&
               nombreDeVentana(a) == T({"Instalación · Brimharrow", "Install · Brimharrow"});
    });
    ASSERT_TRUE(buscar(a, boton, T(instalar))) << a.dump(1) << diario();
    EXPECT_EQ(nombreDeVentana(a), T({"Instalación · Brimharrow", "Install · Brimharrow"}));
    EXPECT_TRUE(tiene(*buscar(a, boton, T(instalar)), "sensitive"));
    for (const auto& [rol, nombre] : std::vector<std::pair<std::string, Texto>>{
             {boton, {"Cambiar…", "Change…"}},
             {boton, {"Ajustes", "Settings"}},
             {boton, {"Minimizar", "Minimise"}},
             {boton, {"Cerrar", "Close"}},
             {"entry", {"Correo electrónico", "E-mail"}},
             {"password text", {"Contraseña", "Password"}},
             {"toggle button", {"Mostrar la contraseña", "Show password"}},
             {boton, {"Entrar", "Sign in"}}})
        EXPECT_TRUE(buscar(a, rol, T(nombre))) << rol << " " << T(nombre) << "\n" << a.dump(1);
    todoNombrado(a, "install");

    // Not enough room: Install stays focusable but is not sensitive, and says why.
    ASSERT_TRUE(teclas("F9"));
    a = arbolCuando([&](const json& a) {
        const auto* b = buscar(a, boton, T(instalar));
        return b && !tiene(*b, "sensitive");
    });
    const auto* b = buscar(a, boton, T(instalar));
    ASSERT_TRUE(b) << a.dump(1);
    EXPECT_FALSE(tiene(*b, "sensitive")) << b->dump();
    EXPECT_TRUE(tiene(*b, "focusable")) << b->dump();
    EXPECT_NE(b->value("descripcion", "")
                  .find(T({"No se puede instalar: falta espacio en esta carpeta.",
                           "Cannot install: not enough space in this folder."})),
              std::string::npos)
        << b->dump();

    // Progress: the bar's value, the phase said once for four reports within one tenth.
    ASSERT_TRUE(teclas("F9"));
    const Texto pausa{"Pausa", "Pause"};
    const Texto instalando{"Instalando · Brimharrow", "Installing · Brimharrow"};
    a = arbolCuando([&](const json& a) {
        return buscar(a, "toggle button", T(pausa)) && nombreDeVentana(a) == T(instalando);
    });
    EXPECT_EQ(nombreDeVentana(a), T(instalando));
    bool barra = false;
    for (const auto& n : a)
        if (n.value("rol", "") == "progress bar" && n.contains("valor") && n.value("valor", 0.0) > 0) {
            barra = true;
            EXPECT_GE(n.value("valor", 0.0), 40);
            EXPECT_LE(n.value("valor", 0.0), 43);
            EXPECT_EQ(n.value("maximo", 0.0), 100);
        }
    EXPECT_TRUE(barra) << a.dump(1);
    EXPECT_TRUE(hasta([&] { return foco() == "toggle button: " + T(pausa); }, 30s)) << foco();
    const Texto fase{"Descargando: 40 %", "Downloading: 40 %"};
    EXPECT_TRUE(dice(arbolCuando([&](const json& a) { return dice(a, T(fase)); }), T(fase)));

    // The wait: its countdown said once, not at every second.
    ASSERT_TRUE(teclas("F9"));
    const Texto ahora{"Reintentar ahora", "Retry now"};
    const Texto esperando{"Esperando al servidor · Brimharrow", "Waiting for the server · Brimharrow"};
    a = arbolCuando(
        [&](const json& a) { return buscar(a, boton, T(ahora)) && nombreDeVentana(a) == T(esperando); });
    EXPECT_EQ(nombreDeVentana(a), T(esperando));
    EXPECT_TRUE(buscar(a, boton, T({"Detalles", "Details"}))) << "Details is a button\n" << a.dump(1);
    EXPECT_TRUE(buscar(a, boton, T({"Cancelar", "Cancel"})));
    todoNombrado(a, "wait");
    EXPECT_TRUE(hasta([&] { return foco() == boton + ": " + T(ahora); }, 30s)) << foco();
    const Texto causa{"No se puede contactar con el servidor de Brimharrow.",
                      "The Brimharrow server cannot be reached."};
    a = arbolCuando([&](const json& a) { return dice(a, T(causa)); });
    const auto dicho = anuncio(a);
    EXPECT_NE(dicho.find(T(causa)), std::string::npos) << dicho;
    // Three seconds of the count later the screen shows another figure; the region says what it said.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(anuncio(arbol()), dicho);

    // A failure: said once, with its title on the window.
    ASSERT_TRUE(teclas("F9"));
    const Texto otraVez{"Reintentar", "Try again"};
    const Texto sinConexion{"Sin conexión con el servidor · Brimharrow",
                            "Cannot reach the server · Brimharrow"};
    a = arbolCuando(
        [&](const json& a) { return buscar(a, boton, T(otraVez)) && nombreDeVentana(a) == T(sinConexion); });
    EXPECT_EQ(nombreDeVentana(a), T(sinConexion));
    EXPECT_TRUE(buscar(a, boton, T({"Detalles", "Details"})));
    EXPECT_TRUE(buscar(a, boton, T({"Volver", "Back"})));
    todoNombrado(a, "error");
    EXPECT_TRUE(hasta([&] { return foco() == boton + ": " + T(otraVez); }, 30s)) << foco();
    const Texto fallo{"Comprueba tu conexión a internet", "Check your internet connection"};
    EXPECT_TRUE(dice(arbolCuando([&](const json& a) { return dice(a, T(fallo)); }), T(fallo)));

    // The install's end: said once, and the main screen takes the focus to Play.
    ASSERT_TRUE(teclas("F9"));
    const Texto jugar{"Jugar", "Play"};
    const Texto inicio{"Inicio · Brimharrow", "Home · Brimharrow"};
    a = arbolCuando(
        [&](const json& a) { return buscar(a, boton, T(jugar)) && nombreDeVentana(a) == T(inicio); });
    EXPECT_EQ(nombreDeVentana(a), T(inicio));
    todoNombrado(a, "main");
    EXPECT_TRUE(hasta([&] { return foco() == boton + ": " + T(jugar); }, 30s)) << foco();
    const Texto fin{"Brimharrow 1.0.0 está instalado", "Brimharrow 1.0.0 is installed"};
    EXPECT_TRUE(dice(arbolCuando([&](const json& a) { return dice(a, T(fin)); }), T(fin)));

    // The game runs: "Playing", once.
    ASSERT_TRUE(teclas("F9"));
    const Texto jugando{"Jugando. Brimharrow está abierto", "Playing. Brimharrow is open"};
    EXPECT_TRUE(dice(arbolCuando([&](const json& a) { return dice(a, T(jugando)); }), T(jugando)));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, LectorPantallas, ::testing::Values("es", "en"));

// A player with the keyboard alone: Tab to Install, Enter; the game installs and the main screen
// gives Play the focus; Shift+Tab to Settings, Space opens them, Escape closes them.
TEST_F(Lector, ConElTecladoSoloSeInstalaYSeAbrenLosAjustes) {
    lanzar("en");
    // The control that has the keyboard focus, as the tree says.
    auto enfocado = [&] {
        std::string r;
        for (const auto& n : arbol())
            if (tiene(n, "focused") && n.value("rol", "") != "frame" && n.value("rol", "") != "document web")
                r = n.value("rol", "") + ": " + n.value("nombre", "");
        return r;
    };
    // Tab from the top of the page to Install, one key at a time.
    ASSERT_TRUE(hasta([&] { return !!buscar(arbol(), "push button", "Install"); })) << diario();
    std::string ahora;
    for (int i = 0; i < 30 && ahora != "push button: Install"; ++i) {
        ASSERT_TRUE(teclas("Tab"));
        ahora = enfocado();
    }
    ASSERT_EQ(ahora, "push button: Install");
    ASSERT_TRUE(teclas("Return"));
    ASSERT_TRUE(hasta([&] { return diario().find("terminó instalar: 1.0.0") != std::string::npos; }, 120s))
        << diario();
    EXPECT_EQ(leer(dir / "datos/Brimharrow/Juego/Brimharrow.app/Contents/Resources/Data/level1"),
              bytes("nivel", 300'000));
    ASSERT_TRUE(hasta([&] { return foco() == "push button: Play"; }, 30s)) << foco();
    // Backwards through the page to Settings, one key at a time.
    for (int i = 0; i < 30 && ahora != "push button: Settings"; ++i) {
        ASSERT_TRUE(teclas("shift+Tab"));
        ahora = enfocado();
    }
    ASSERT_EQ(ahora, "push button: Settings");
    ASSERT_TRUE(teclas("space"));
    auto a = arbolCuando([&](const json& a) { return nombreDeVentana(a) == "Settings · Brimharrow"; });
    EXPECT_EQ(nombreDeVentana(a), "Settings · Brimharrow");
    EXPECT_TRUE(buscar(a, "check box", "Limit download speed")) << a.dump(1);
    EXPECT_TRUE(buscar(a, "push button", "Close settings"));
    todoNombrado(a, "settings");
    ASSERT_TRUE(teclas("Escape"));
    a = arbolCuando([&](const json& a) { return nombreDeVentana(a) == "Home · Brimharrow"; });
    EXPECT_EQ(nombreDeVentana(a), "Home · Brimharrow");
    EXPECT_FALSE(buscar(a, "check box", "Limit download speed")) << "the settings closed";
}

} // namespace
} // namespace brimharrow::prueba
