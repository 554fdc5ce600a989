/*
 * Checks, on real files in a temporary folder, what IdiomaDelJuego::poner does to the game's
 * settings file for a given language code. A test sets up a starting file or leaves it missing,
 * calls poner, and compares the result byte for byte, line endings included. Each call goes
 * through a newly built object, so the file on disk is the state that carries over from one call
 * to the next. The cases cover creation, edits in place, skipping a write that would change
 * nothing, and disk errors, which arrive as a thrown Fallo.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "apoyo/carpeta_temporal.hpp"
#include "fallos/fallo.hpp"
#include "gamesettings/idioma_del_juego.hpp"

namespace fs = std::filesystem;

namespace brimharrow {
namespace {

using prueba::escribir;
using prueba::leer;

class IdiomaDelJuegoTest : public ::testing::Test {
  protected:
    prueba::CarpetaTemporal carpeta;
    // Members are initialized in declaration order: instalacion is built from carpeta and juego
    // from instalacion, so the three must stay in this order.
    fs::path instalacion = carpeta / "instalacion";
    fs::path juego = instalacion / "Juego";
    fs::path archivoInstalador() const { return idioma().archivo(); }
    IdiomaDelJuego idioma() const { return IdiomaDelJuego(Juego::brimharrow(), instalacion); }
};

TEST_F(IdiomaDelJuegoTest, SinArchivoEscribeLasCincoLineas) {
    struct Caso {
        const char* idioma;
        const char* texto;
    };
    // Of these codes just the exact "es" gives SPN with OtherLangQuest=1. "ES" and "es-ES" end up
    // as ENG with 0, like "pt": the match is case-sensitive and accepts no region suffix.
    const Caso casos[] = {
        {"es",
         "[GAME_OPTION]\r\nOtherLangQuest=1\r\nQuestLang=SPN\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n"},
        {"en",
         "[GAME_OPTION]\r\nOtherLangQuest=0\r\nQuestLang=ENG\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n"},
        {"pt",
         "[GAME_OPTION]\r\nOtherLangQuest=0\r\nQuestLang=ENG\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n"},
        {"ES",
         "[GAME_OPTION]\r\nOtherLangQuest=0\r\nQuestLang=ENG\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n"},
        {"es-ES",
         "[GAME_OPTION]\r\nOtherLangQuest=0\r\nQuestLang=ENG\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n"},
    };
    for (const auto& c : casos) {
        // The install folder itself does not exist yet: every missing parent is created.
        fs::remove_all(instalacion);
        idioma().poner(c.idioma);
        EXPECT_EQ(leer(archivoInstalador()), c.texto) << c.idioma;
    }
    // Only the settings file is left in the folder (no temporary file).
    EXPECT_EQ(
        std::distance(fs::directory_iterator(archivoInstalador().parent_path()), fs::directory_iterator()),
        1);
}

TEST_F(IdiomaDelJuegoTest, ReemplazaElIdiomaEnSuSitioYConservaLoDemas) {
    // The input mixes LF and CRLF, lacks OtherLangQuest and holds bytes that are not valid UTF-8.
    escribir(archivoInstalador(), "; hecho por el juego\n"
                                  "[GAME_OPTION]\n"
                                  "Volumen = 0.8\n"
                                  "QuestLang=ENG\n"
                                  "Nombre=Jos\xE9\xFF\r\n"
                                  "[GRAPHIC SETTING]\n"
                                  "  antialising = 2 \n"
                                  "\n\n");
    idioma().poner("es");
    // OtherLangQuest is inserted directly under its header, while QuestLang changes on the line it
    // already had. The spaced, lower-case antialising line counts as AntiAlising, so it keeps its
    // 2 and no line with 4 is added. Line endings become CRLF and the trailing blank lines go.
    EXPECT_EQ(leer(archivoInstalador()), "; hecho por el juego\r\n"
                                         "[GAME_OPTION]\r\n"
                                         "OtherLangQuest=1\r\n"
                                         "Volumen = 0.8\r\n"
                                         "QuestLang=SPN\r\n"
                                         "Nombre=Jos\xE9\xFF\r\n"
                                         "[GRAPHIC SETTING]\r\n"
                                         "  antialising = 2 \r\n");

    // A second run in another language replaces both keys and adds nothing.
    idioma().poner("en");
    EXPECT_EQ(leer(archivoInstalador()), "; hecho por el juego\r\n"
                                         "[GAME_OPTION]\r\n"
                                         "OtherLangQuest=0\r\n"
                                         "Volumen = 0.8\r\n"
                                         "QuestLang=ENG\r\n"
                                         "Nombre=Jos\xE9\xFF\r\n"
                                         "[GRAPHIC SETTING]\r\n"
                                         "  antialising = 2 \r\n");
}

TEST_F(IdiomaDelJuegoTest, SeccionGraficaSinAntiAlisingLoRecibe) {
    escribir(archivoInstalador(), "[GRAPHIC SETTING]\r\nWindow=1\r\n");
    idioma().poner("es");
    // The existing section gets its missing key under the header, above Window; the missing
    // section is appended at the end.
    EXPECT_EQ(
        leer(archivoInstalador()),
        "[GRAPHIC "
        "SETTING]\r\nAntiAlising=4\r\nWindow=1\r\n[GAME_OPTION]\r\nOtherLangQuest=1\r\nQuestLang=SPN\r\n");
}

TEST_F(IdiomaDelJuegoTest, UnArchivoYaAjustadoNoSeReescribe) {
    // A file put in place of another has its own inode number, so this reveals a replacement even
    // when the text is identical.
    auto inodo = [this] {
        struct stat s {};
        EXPECT_EQ(::stat(archivoInstalador().c_str(), &s), 0);
        return s.st_ino;
    };
    idioma().poner("es");
    const auto primero = inodo();
    idioma().poner("es");
    EXPECT_EQ(inodo(), primero) << "same settings: the file stays as it is";
    idioma().poner("en");
    EXPECT_NE(inodo(), primero) << "another language: replaced";
    EXPECT_EQ(leer(archivoInstalador()),
              "[GAME_OPTION]\r\nOtherLangQuest=0\r\nQuestLang=ENG\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n");
}

TEST_F(IdiomaDelJuegoTest, NoPoderEscribirEsFalloDisco) {
    // "Juego" is a regular file: the folder cannot be created.
    escribir(juego, "no soy una carpeta");
    try {
        idioma().poner("es");
        FAIL() << "se esperaba Fallo disco";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "disco");
        EXPECT_FALSE(f.detalle().empty());
    }
    EXPECT_EQ(leer(juego), "no soy una carpeta");

    // Option.ini is a folder: it cannot be read (treated as empty) nor replaced.
    fs::remove(juego);
    // The child folder keeps Option.ini non-empty, so a plain remove could not clear it out of the
    // way either.
    fs::create_directories(archivoInstalador() / "dentro");
    try {
        idioma().poner("es");
        FAIL() << "se esperaba Fallo disco";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "disco");
        EXPECT_FALSE(f.detalle().empty());
    }
    EXPECT_TRUE(fs::is_directory(archivoInstalador() / "dentro"));
    // The one entry is the Option.ini folder itself: the failed attempt left no temporary file
    // beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(archivoInstalador().parent_path()), fs::directory_iterator()),
        1);
}

} // namespace
} // namespace brimharrow
