// The real launcher binary in its snapshot mode, under a virtual X display, against the test
// release server of this process.

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/archivo_sesion.hpp"
#include "apoyo/sitio.hpp"
#include "cuentas_prueba/cuentas_prueba.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

// What a run printed on standard output, line by line.
std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::size_t i = 0;
    for (std::size_t j; (j = texto.find('\n', i)) != std::string::npos; i = j + 1)
        r.push_back(texto.substr(i, j - i));
    return r;
}

class Escritorio : public ::testing::Test {
  protected:
    void SetUp() override {
        sitio.publicar("1.0.0", {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 2000)},
                                 {"Contents/Info.plist", infoPlist("1.0.0")},
                                 {"Contents/Resources/Data/level1", bytes("nivel", 300'000)}});
        ::setenv("XDG_DATA_HOME", (dir / "datos").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("HOME", dir.ruta().c_str(), 1);
        // The player's browser: a stand-in that notes what it was asked to open.
        escribir(dir / "bin" / "xdg-open",
                 "#!/bin/sh\necho \"$1\" >> \"" + (dir / "navegador.txt").string() + "\"\n");
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        // Only the sign-in tests name an account server; the others get none that answers.
        ::unsetenv("BRIMHARROW_CUENTAS");
        ::setenv("BRIMHARROW_SESION", sesion().c_str(), 1);
    }

    // brimharrow --captura foto.png SEGUNDOS [--guion guion.js]; standard output.
    std::string capturar(double segundos, const std::optional<std::string>& guion = std::nullopt) {
        std::string orden = "xvfb-run -a -n " + std::to_string(100 + ::getpid() % 5000) +
                            " -s '-screen 0 1280x800x24' '" BRIMHARROW_BIN_DIR
                            "/brimharrow-pruebas' --captura '" +
                            foto().string() + "' " + std::to_string(segundos);
        if (guion) {
            escribir(dir / "guion.js", *guion);
            orden += " --guion '" + (dir / "guion.js").string() + "'";
        }
        orden += " 2>/dev/null";
        FILE* f = ::popen(orden.c_str(), "r");
        if (!f) return {};
        std::string salida;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            salida.append(buf, n);
        EXPECT_EQ(::pclose(f), 0) << salida;
        return salida;
    }

    fs::path foto() const { return dir / "foto.png"; }
    fs::path carpeta() const { return dir / "datos" / "Brimharrow"; }

    // A snapshot run that installed the release: its narration from the first line to the picture,
    // and the game on disk.
    void comprobarInstalado(const std::string& texto) const {
        const auto salida = lineas(texto);
        ASSERT_GE(salida.size(), 4u) << texto;
        EXPECT_EQ(salida.front(), "carpeta " + carpeta().string() + " · instalada no");
        EXPECT_NE(std::find(salida.begin(), salida.end(), "orden instalar"), salida.end()) << texto;
        EXPECT_NE(std::find(salida.begin(), salida.end(), "terminó instalar: 1.0.0"), salida.end()) << texto;
        EXPECT_EQ(salida.back(), "captura " + foto().string());
        EXPECT_EQ(leer(carpeta() / "Juego/Brimharrow.app/Contents/Resources/Data/level1"),
                  bytes("nivel", 300'000));
    }
    fs::path sesion() const { return dir / "sesion.json"; }

    // The release server of this test, named to the launcher in BRIMHARROW_SERVIDOR.
    Sitio sitio;
    CarpetaTemporal dir;
};

// Width, height and how many distinct colours the picture has.
std::tuple<int, int, std::size_t> examinar(const fs::path& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {0, 0, 0};
    }
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int paso = cairo_image_surface_get_stride(s);
    const unsigned char* datos = cairo_image_surface_get_data(s);
    std::set<std::uint32_t> colores;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3)
            colores.insert(*reinterpret_cast<const std::uint32_t*>(datos + y * paso + x * 4));
    cairo_surface_destroy(s);
    return {w, h, colores.size()};
}

TEST_F(Escritorio, CapturaSinJuegoInstalado) {
    const auto salida = lineas(capturar(1));
    ASSERT_EQ(salida.size(), 2u) << ::testing::PrintToString(salida);
    EXPECT_EQ(salida[0], "carpeta " + carpeta().string() + " · instalada no");
    EXPECT_EQ(salida[1], "captura " + foto().string());
    const auto [w, h, colores] = examinar(foto());
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 600);
    EXPECT_GT(colores, 20u) << "the page was laid out and painted";
    EXPECT_FALSE(fs::exists(carpeta())) << "nothing is installed unasked";
}

TEST_F(Escritorio, UnGuionQueInstala) {
    comprobarInstalado(capturar(20, "window.webkit.messageHandlers.nativo.postMessage({a: 'instalar'});"));
}

// The server away when the order starts: the window waits, tries again by itself once the server is
// back, and finishes the install without a word from the player.
TEST_F(Escritorio, SinServidorLaOrdenEsperaYSigueSola) {
    auto& http = sitio.http();
    http.forzarEstado("/descargas/version.json", 503);
    // Back once the order's own request has been turned away (the start-up check asks first).
    std::jthread vuelta([&](std::stop_token parar) {
        while (!parar.stop_requested() && http.peticiones("/descargas/version.json") < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        http.restablecer();
    });
    const auto texto = capturar(25, "window.webkit.messageHandlers.nativo.postMessage({a: 'instalar'});");
    vuelta.request_stop();
    comprobarInstalado(texto);
    const auto salida = lineas(texto);
    const auto espera = std::find(salida.begin(), salida.end(), "esperando la red 2 s");
    ASSERT_NE(espera, salida.end()) << texto;
    EXPECT_LT(espera, std::find(salida.begin(), salida.end(), "terminó instalar: 1.0.0")) << texto;
}

TEST_F(Escritorio, UnEnlaceExternoSeAbreEnElNavegador) {
    // If the page were replaced, its later command would come from elsewhere and be refused.
    const auto texto = capturar(
        12, "location.href = 'https://example.com/notas?v=1';"
            "setTimeout(() => window.webkit.messageHandlers.nativo.postMessage({a: 'reparar'}), 800);");
    const auto salida = lineas(texto);
    EXPECT_NE(std::find(salida.begin(), salida.end(), "orden reparar"), salida.end()) << texto;
    EXPECT_EQ(leer(dir / "navegador.txt"), "https://example.com/notas?v=1\n");
    EXPECT_EQ(salida.back(), "captura " + foto().string());
}

// A page script that sends the player to the web on its own: eight links at once, clicked as the
// page's own links are (each reaches the launcher), then, 8 s later, one through location.href. The
// browser opens for the first and the last only. The pause is far from the 2 s of the rule either
// way, so a busy machine that delays the page's timers changes nothing; the rule's own timing is
// tested on a clock of its own (LimiteEnlaces).
TEST_F(Escritorio, LosEnlacesSeguidosAbrenElNavegadorUnaVezCadaDosSegundos) {
    const auto texto =
        capturar(18, "const pulsar = (url) => {"
                     "  const a = document.createElement('a');"
                     "  a.href = url;"
                     "  document.body.appendChild(a);"
                     "  a.click();"
                     "};"
                     "for (let i = 0; i < 8; ++i) pulsar('https://example.com/rafaga?n=' + i);"
                     "setTimeout(() => (location.href = 'https://example.com/despues'), 8000);");
    const auto salida = lineas(texto);
    ASSERT_FALSE(salida.empty());
    EXPECT_EQ(salida.back(), "captura " + foto().string()) << texto;
    EXPECT_EQ(leer(dir / "navegador.txt"), "https://example.com/rafaga?n=0\nhttps://example.com/despues\n");
}

// A page script that waits (up to a minute: a busy machine draws late) until `listo` holds, then runs
// `accion`, as a player who acts once the screen shows what they look for.
std::string cuandoSe(const std::string& listo, const std::string& accion) {
    return "{\n"
           "const $ = (id) => document.getElementById(id);\n"
           "const visible = (el) => !!el && el.getClientRects().length > 0;\n"
           "(function intentar(n) {\n"
           "  if (" +
           listo + ") { " + accion +
           " return; }\n"
           "  if (n > 0) setTimeout(() => intentar(n - 1), 100);\n"
           "})(600);\n"
           "}\n";
}

TEST_F(Escritorio, ElBotonInstalarDeLaPaginaInstala) {
    // The page's own button, clicked: the command comes from the page's handler, not from the script.
    comprobarInstalado(capturar(
        20, cuandoSe("visible($('b-instalar')) && !$('b-instalar').disabled", "$('b-instalar').click();")));
    EXPECT_EQ(leer(carpeta() / "Juego/Brimharrow.app/Contents/Info.plist"), infoPlist("1.0.0"));
}

// An account server of this test with one user of its own, named to the launcher.
class EscritorioConCuenta : public Escritorio {
  protected:
    void SetUp() override {
        Escritorio::SetUp();
        cuentas = std::make_unique<EstadoCuentas>(std::vector<UsuarioPrueba>{
            {"marta@escritorio.test", "clave-de-marta", "jugadora-marta", "", false}});
        servidor = std::make_unique<ServidorPrueba>(dir / "vacio", BRIMHARROW_CERT_PRUEBAS_PEM,
                                                    BRIMHARROW_CERT_PRUEBAS_CLAVE);
        montarCuentas(servidor->http(), *cuentas);
        servidor->iniciar();
        ::setenv("BRIMHARROW_CUENTAS", (servidor->url() + "/cuentas").c_str(), 1);
    }
    void TearDown() override {
        servidor->detener();
        ::unsetenv("BRIMHARROW_CUENTAS");
    }

    // The page's sign-in form, filled in field by field and sent with its own button.
    static std::string entrarComo(const std::string& correo, const std::string& clave) {
        return cuandoSe(
            "visible($('f-entrar')) && !$('b-entrar').disabled",
            "for (const [id, v] of [['c-correo', '" + correo + "'], ['c-clave', '" + clave +
                "']]) {"
                "  $(id).focus(); $(id).value = v; $(id).dispatchEvent(new Event('input', {bubbles: true}));"
                "}"
                "$('b-entrar').click();");
    }

    std::unique_ptr<EstadoCuentas> cuentas;
    std::unique_ptr<ServidorPrueba> servidor;
};

TEST_F(EscritorioConCuenta, ElFormularioDeLaPaginaIniciaSesion) {
    const auto texto = capturar(15, entrarComo("marta@escritorio.test", "clave-de-marta"));
    const auto salida = lineas(texto);
    ASSERT_FALSE(salida.empty());
    EXPECT_EQ(salida.back(), "captura " + foto().string()) << texto;
    EXPECT_EQ(servidor->peticiones("/cuentas/api/entrar"), 1) << "the form was sent once";
    EXPECT_EQ(cuentas->sesiones(), 1) << "the server signed the player in";
    // The launcher keeps the session the server gave, for this server only, readable by its owner.
    const auto guardada = ArchivoSesion::leer(sesion(), servidor->url());
    ASSERT_TRUE(guardada.has_value()) << "no session file for " << servidor->url();
    EXPECT_NE(guardada->count("sesion") ? guardada->at("sesion") : "", "");
    EXPECT_EQ(fs::status(sesion()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EscritorioConCuenta, UnaClaveEquivocadaNoDejaSesion) {
    const auto texto = capturar(15, entrarComo("marta@escritorio.test", "otra-clave"));
    const auto salida = lineas(texto);
    ASSERT_FALSE(salida.empty());
    EXPECT_EQ(salida.back(), "captura " + foto().string()) << texto;
    EXPECT_EQ(servidor->peticiones("/cuentas/api/entrar"), 1) << "the form was sent once";
    EXPECT_EQ(cuentas->sesiones(), 0);
    EXPECT_FALSE(fs::exists(sesion())) << "no session cookie, no session file";
}

} // namespace
} // namespace brimharrow::prueba
