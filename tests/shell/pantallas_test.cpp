// The real launcher on the screens players have besides a plain X display: a HiDPI one
// (GDK_SCALE=2, under xvfb-run) and a Wayland compositor (headless weston of the test's own).

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apoyo/sitio.hpp"
#include "proceso_prueba.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

// A picture's pixels as 0xAARRGGBB, row after row.
struct Imagen {
    int ancho = 0, alto = 0;
    std::vector<std::uint32_t> px;
    int canal(int x, int y, int c) const { return (px[y * ancho + x] >> (8 * c)) & 0xff; }
};

Imagen deSuperficie(cairo_surface_t* s) {
    Imagen r;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return r;
    cairo_surface_flush(s);
    r.ancho = cairo_image_surface_get_width(s);
    r.alto = cairo_image_surface_get_height(s);
    const int paso = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (int y = 0; y < r.alto; ++y)
        for (int x = 0; x < r.ancho; ++x)
            r.px.push_back(*reinterpret_cast<const std::uint32_t*>(d + y * paso + x * 4));
    return r;
}

Imagen leerPng(const fs::path& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    Imagen r = deSuperficie(s);
    cairo_surface_destroy(s);
    return r;
}

// `png` drawn at twice its size, as a compositor or a viewer scales a picture up: smoothed
// (bilinear) or by repeating each pixel (nearest).
Imagen ampliada(const fs::path& png, cairo_filter_t filtro) {
    cairo_surface_t* fuente = cairo_image_surface_create_from_png(png.c_str());
    const int w = cairo_image_surface_get_width(fuente), h = cairo_image_surface_get_height(fuente);
    cairo_surface_t* destino = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * w, 2 * h);
    cairo_t* cr = cairo_create(destino);
    cairo_scale(cr, 2, 2);
    cairo_set_source_surface(cr, fuente, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filtro);
    cairo_paint(cr);
    cairo_destroy(cr);
    Imagen r = deSuperficie(destino);
    cairo_surface_destroy(destino);
    cairo_surface_destroy(fuente);
    return r;
}

// The mean difference, per channel, between `grande` brought down to half (each 2x2 block averaged)
// and `pequena`: how far the layout at twice the pixels is from the one at scale 1.
double distanciaDeDiseno(const Imagen& grande, const Imagen& pequena) {
    double suma = 0;
    for (int y = 0; y < pequena.alto; ++y)
        for (int x = 0; x < pequena.ancho; ++x)
            for (int c = 0; c < 3; ++c) {
                const int media =
                    (grande.canal(2 * x, 2 * y, c) + grande.canal(2 * x + 1, 2 * y, c) +
                     grande.canal(2 * x, 2 * y + 1, c) + grande.canal(2 * x + 1, 2 * y + 1, c)) /
                    4;
                suma += std::abs(media - pequena.canal(x, y, c));
            }
    return suma / (3.0 * pequena.ancho * pequena.alto);
}

// Sharpness at twice the pixels. `energia`: the sum of squared steps between neighbours along the
// rows; an edge drawn at the screen's resolution steps once where a smoothed copy steps twice by
// half, so it has about twice the energy of the smoothed copy of the scale-1 picture. `dentro`: the
// share of that energy inside the 2x2 blocks of the scale-1 pixels, none for a copy that repeats
// each pixel, about half for a picture drawn at its own resolution.
struct Nitidez {
    double energia = 0, dentro = 0;
};
Nitidez nitidez(const Imagen& i) {
    double dentro = 0, entre = 0;
    for (int y = 0; y < i.alto; ++y)
        for (int x = 0; x + 1 < i.ancho; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = i.canal(x + 1, y, c) - i.canal(x, y, c);
                (x % 2 == 0 ? dentro : entre) += d * d;
            }
    return {dentro + entre, dentro / std::max(1.0, dentro + entre)};
}

class Pantallas : public ::testing::Test {
  protected:
    void SetUp() override {
        sitio_.publicar("1.0.0", {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 2000)},
                                  {"Contents/Info.plist", infoPlist("1.0.0")}});
        entorno_ = {{"XDG_DATA_HOME", (dir / "datos").string()},
                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                    {"XDG_STATE_HOME", (dir / "estado").string()},
                    {"HOME", dir.ruta().string()},
                    {"LANGUAGE", "en"},
                    {"LANG", "C.UTF-8"}};
        escribir(dir / "config/Brimharrow Lanzador/preferencias.json", R"({"idioma": "en"})"
                                                                       "\n");
    }

    // A snapshot under xvfb-run with `extra` in the environment; its standard output.
    std::string capturar(const fs::path& foto, const std::string& extra = "") {
        std::string entorno;
        for (const auto& [k, v] : entorno_)
            entorno += k + "='" + v + "' ";
        const std::string orden = "env " + entorno + extra + " xvfb-run -a -n " +
                                  std::to_string(200 + (::getpid() + contador_++ * 11) % 5000) +
                                  " -s '-screen 0 1280x800x24' '" BRIMHARROW_BIN_DIR
                                  "/brimharrow-pruebas' --captura '" +
                                  foto.string() + "' 2 2>/dev/null";
        FILE* f = ::popen(orden.c_str(), "r");
        if (!f) return {};
        std::string salida;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            salida.append(buf, n);
        EXPECT_EQ(::pclose(f), 0) << salida;
        return salida;
    }

    Sitio sitio_;
    CarpetaTemporal dir;
    std::map<std::string, std::string> entorno_;
    int contador_ = 0;
};

// At scale 2 the snapshot is the same layout at twice the pixels, drawn at that resolution: sharper
// than either way of scaling the scale-1 picture up, which the same measures tell apart.
TEST_F(Pantallas, AEscalaDosLaCapturaTieneElDobleDeNitidez) {
    capturar(dir / "uno.png");
    capturar(dir / "dos.png", "GDK_SCALE=2");
    const Imagen uno = leerPng(dir / "uno.png"), dos = leerPng(dir / "dos.png");
    ASSERT_EQ(uno.ancho, 960);
    ASSERT_EQ(uno.alto, 600);
    ASSERT_EQ(dos.ancho, 1920);
    ASSERT_EQ(dos.alto, 1200);
    EXPECT_LT(distanciaDeDiseno(dos, uno), 8.0) << "the layout is kept";

    const Imagen suave = ampliada(dir / "uno.png", CAIRO_FILTER_BILINEAR);
    const Imagen repetida = ampliada(dir / "uno.png", CAIRO_FILTER_NEAREST);
    const auto n = nitidez(dos), ns = nitidez(suave), nr = nitidez(repetida);
    // The measures tell the copies apart from each other first: they can see what they look for.
    EXPECT_LT(nr.dentro, 0.01);
    EXPECT_GT(nr.energia, 1.5 * ns.energia);
    EXPECT_GT(n.energia, 1.5 * ns.energia) << "sharper than a smoothed copy";
    EXPECT_GT(n.dentro, 0.2) << "not a copy that repeats each pixel";
}

// Under a Wayland compositor (headless weston, its own runtime folder, no X display anywhere) the
// launcher is a native client: it takes its snapshot, and its window is an xdg toplevel with the app
// id, as the compositor's protocol log shows.
TEST_F(Pantallas, BajoWaylandEsUnClienteNativoConSuIdDeAplicacion) {
    if (std::system("command -v weston >/dev/null") != 0) GTEST_SKIP() << "needs weston";
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string socket = "brimharrow-" + std::to_string(::getpid());
    Proceso weston({"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
                    "--width=1280", "--height=800"},
                   {{"XDG_RUNTIME_DIR", runtime.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(hasta([&] { return fs::exists(runtime / socket); }, 30s)) << "weston did not start";
    ASSERT_FALSE(weston.terminado());

    auto wayland = entorno_;
    wayland.insert({{"XDG_RUNTIME_DIR", runtime.string()},
                    {"WAYLAND_DISPLAY", socket},
                    {"GDK_BACKEND", "wayland"},
                    {"DISPLAY", ""}});
    {
        Proceso captura(
            {BRIMHARROW_BIN_DIR "/brimharrow-pruebas", "--captura", (dir / "w.png").string(), "2"}, wayland,
            dir / "captura.txt");
        EXPECT_EQ(captura.terminado(120s), 0) << leer(dir / "captura.txt");
    }
    EXPECT_NE(leer(dir / "captura.txt").find("captura " + (dir / "w.png").string()), std::string::npos)
        << leer(dir / "captura.txt");
    const Imagen w = leerPng(dir / "w.png");
    EXPECT_EQ(w.ancho, 960);
    EXPECT_EQ(w.alto, 600);

    // The window itself: the client's side of the protocol, as libwayland logs it.
    wayland["WAYLAND_DEBUG"] = "client";
    {
        Proceso ventana(
            {"sh", "-c",
             "exec '" BRIMHARROW_BIN_DIR "/brimharrow-pruebas' 2>'" + (dir / "protocolo.txt").string() + "'"},
            wayland);
        EXPECT_TRUE(hasta(
            [&] {
                return leer(dir / "protocolo.txt").find(R"(.set_app_id("org.brimharrow.Lanzador"))") !=
                       std::string::npos;
            },
            90s))
            << leer(dir / "protocolo.txt").substr(0, 4000);
        EXPECT_NE(leer(dir / "protocolo.txt").find("xdg_wm_base"), std::string::npos);
        EXPECT_FALSE(ventana.terminado()) << "the window stays up";
    }
}

} // namespace
} // namespace brimharrow::prueba
