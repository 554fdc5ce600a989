/*
 * Checks how PantallaDelJuego reads and changes the window mode kept in the user's Option.ini. The
 * fixture redirects XDG_DATA_HOME to a temporary folder before a test builds its object, and puts
 * the variable back afterwards. Reading depends on two keys of the graphics section: ScreenSet
 * decides whether the file is usable at all, and Window then picks between "ventana" and
 * "completa". Writing obeys the same condition, so poner leaves a missing, unreadable or unusable
 * file as it is and reports no error.
 */
#include "gamesettings/pantalla_del_juego.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "apoyo/carpeta_temporal.hpp"

namespace fs = std::filesystem;

namespace brimharrow {
namespace {

using prueba::escribir;
using prueba::leer;

// Points the application-support folder at a fresh temporary folder for one test.
class PantallaDelJuegoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied into a string because the pointer getenv returns may stop being
        // valid once setenv changes the variable.
        if (const char* v = std::getenv("XDG_DATA_HOME")) anterior = v;
        ::setenv("XDG_DATA_HOME", soporte.ruta().c_str(), 1);
    }
    // The environment belongs to the whole process, so later tests would see the temporary path if
    // it were not put back.
    void TearDown() override {
        if (anterior)
            ::setenv("XDG_DATA_HOME", anterior->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // Spelled out by hand, not asked of the class, so that the tests also pin the location.
    fs::path archivo() const { return soporte / "DefaultCompany/Brimharrow/Option.ini"; }
    // Made after SetUp, against the folder the test points at.
    PantallaDelJuego pantalla() const { return PantallaDelJuego(Juego::brimharrow()); }

    prueba::CarpetaTemporal soporte;
    // Empty means the variable was not set at all, which differs from set to an empty string:
    // TearDown unsets it in the first case and restores it in the second.
    std::optional<std::string> anterior;
};

TEST_F(PantallaDelJuegoTest, ArchivoUsuarioEstaEnLaCarpetaDeSoporte) {
    EXPECT_EQ(pantalla().archivo(), archivo());
}

TEST_F(PantallaDelJuegoTest, ActualSegunScreenSetYWindow) {
    struct Caso {
        const char* texto;
        std::optional<std::string> modo;
    };
    // A bad or missing Window still yields "completa", while a bad or missing ScreenSet yields no
    // mode. Numbers must be whole integers with at most one sign: "+2" and "-3" count, "1.0", "1x"
    // and "+-1" do not. The largest signed 64-bit value is accepted, and a 20-digit one is
    // rejected, not clamped.
    const Caso casos[] = {
        {"[GRAPHIC SETTING]\r\nScreenSet=1\r\nWindow=1\r\n", "ventana"},
        {"[graphic setting]\nscreenset = -3 \nwindow=\t+2\n", "ventana"},
        {"[GRAPHIC SETTING]\nScreenSet=1\nWindow=0\n", "completa"},
        {"[GRAPHIC SETTING]\nScreenSet=1\nWindow=abc\n", "completa"},
        {"[GRAPHIC SETTING]\nScreenSet=1\nWindow=\n", "completa"},
        {"[GRAPHIC SETTING]\nScreenSet=1\nWindow=1.0\n", "completa"},
        {"[GRAPHIC SETTING]\nScreenSet=1\n", "completa"},
        {"[GRAPHIC SETTING]\nScreenSet=1\n[Otra]\nWindow=1\n", "completa"},
        // The file is usable only with a non-zero integer ScreenSet.
        {"[GRAPHIC SETTING]\nScreenSet=0\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=-0\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=uno\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=1x\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=+-1\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=++1\nWindow=1\n", std::nullopt},
        {"[GRAPHIC SETTING]\nScreenSet=99999999999999999999\nWindow=1\n", std::nullopt}, // beyond 64 bits
        {"[GRAPHIC SETTING]\nScreenSet=9223372036854775807\nWindow=1\n", "ventana"},
        {"ScreenSet=1\n[GRAPHIC SETTING]\nWindow=1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        escribir(archivo(), c.texto);
        EXPECT_EQ(pantalla().actual(), c.modo) << c.texto;
        // leer and actual must agree on whether the file is usable, whatever the mode.
        EXPECT_EQ(pantalla().leer().has_value(), c.modo.has_value()) << c.texto;
    }
}

TEST_F(PantallaDelJuegoTest, SinArchivoNadaSeLeeNiSeCrea) {
    EXPECT_EQ(pantalla().leer(), std::nullopt);
    EXPECT_EQ(pantalla().actual(), std::nullopt);
    pantalla().poner(PantallaDelJuego::ventana);
    // Looks at the top folder, so poner may not even create the parents of the file.
    EXPECT_FALSE(fs::exists(soporte / "DefaultCompany"));

    // The folder exists but not the file.
    fs::create_directories(archivo().parent_path());
    pantalla().poner(PantallaDelJuego::completa);
    EXPECT_TRUE(fs::is_empty(archivo().parent_path()));
}

TEST_F(PantallaDelJuegoTest, PonerNoTocaUnArchivoSinScreenSetUtil) {
    for (const char* texto :
         {"[GRAPHIC SETTING]\nScreenSet=0\nWindow=0\n", "[GRAPHIC SETTING]\nWindow=0\n"}) {
        escribir(archivo(), texto);
        pantalla().poner(PantallaDelJuego::ventana);
        // The LF endings matter here: a rewrite would turn them into CRLF, so equal text shows the
        // file was not rewritten even with the same settings.
        EXPECT_EQ(leer(archivo()), texto);
    }
}

TEST_F(PantallaDelJuegoTest, PonerEscribeWindowYConservaLoDemas) {
    escribir(archivo(), "[GAME_OPTION]\nNombre=Jos\xE9\xFF\n[GRAPHIC SETTING]\nScreenSet=1\nCalidad = 3\n");
    pantalla().poner(PantallaDelJuego::ventana);
    // Window was missing, so it goes directly under the section header, above ScreenSet. "Calidad
    // = 3" keeps its spaces and the non-UTF-8 bytes survive.
    EXPECT_EQ(leer(archivo()), "[GAME_OPTION]\r\nNombre=Jos\xE9\xFF\r\n[GRAPHIC "
                               "SETTING]\r\nWindow=1\r\nScreenSet=1\r\nCalidad = 3\r\n");
    EXPECT_EQ(pantalla().actual(), "ventana");

    // Anything but "ventana" exactly means full screen; the existing line is replaced in place.
    for (const char* modo : {"completa", "Ventana", "otro", ""}) {
        // Back to Window=1 before each mode; otherwise the 0 left by the previous round would let
        // a poner that does nothing pass.
        pantalla().poner(PantallaDelJuego::ventana);
        pantalla().poner(modo);
        EXPECT_EQ(leer(archivo()), "[GAME_OPTION]\r\nNombre=Jos\xE9\xFF\r\n[GRAPHIC "
                                   "SETTING]\r\nWindow=0\r\nScreenSet=1\r\nCalidad = 3\r\n")
            << modo;
    }
    EXPECT_EQ(pantalla().actual(), "completa");
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(archivo().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PantallaDelJuegoTest, FallosDeLecturaSonSilenciosos) {
    // A folder where the file should be: unreadable, so nothing is read and nothing written.
    fs::create_directories(archivo());
    EXPECT_EQ(pantalla().leer(), std::nullopt);
    EXPECT_EQ(pantalla().actual(), std::nullopt);
    // Must not throw, unlike IdiomaDelJuego::poner, which raises a Fallo when a folder stands in
    // the file's place.
    pantalla().poner(PantallaDelJuego::ventana);
    EXPECT_TRUE(fs::is_directory(archivo()));
}

} // namespace
} // namespace brimharrow
