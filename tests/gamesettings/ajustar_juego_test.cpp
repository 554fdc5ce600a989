/*
 * Checks what Instalador::ajustarJuego leaves in Juego/Option.ini under the install folder,
 * starting from a missing file, an existing one, one already adjusted and paths that cannot be
 * written. The fixture gives every test its own temporary folder and installer; the tests call
 * ajustarJuego with a language code and compare the resulting bytes, line endings included. The
 * expected texts fix the merge rules: the two language keys are overwritten, AntiAlising is added
 * only when absent, and other keys keep their values. A failed write must surface as a Fallo whose
 * key is "disco".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "apoyo/carpeta_temporal.hpp"
#include "installer/instalador.hpp"

namespace fs = std::filesystem;

namespace brimharrow {
namespace {

using prueba::escribir;
using prueba::leer;

class AjustarJuegoTest : public ::testing::Test {
  protected:
    prueba::CarpetaTemporal carpeta;
    // Must stay below carpeta: members are built in declaration order, and this initializer uses
    // that folder.
    std::shared_ptr<Instalador> instalador = Instalador::crear(carpeta / "instalacion");
    fs::path archivoInstalador() const { return instalador->carpeta() / "Juego/Option.ini"; }
};

TEST_F(AjustarJuegoTest, SinArchivoEscribeLasCincoLineas) {
    struct Caso {
        const char* idioma;
        const char* texto;
    };
    // Only the exact code "es" selects SPN with OtherLangQuest=1. "pt", "ES" and "es-ES" all end
    // with ENG and 0, so the match is case-sensitive and no region suffix is cut off.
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
        fs::remove_all(instalador->carpeta());
        instalador->ajustarJuego(c.idioma);
        EXPECT_EQ(leer(archivoInstalador()), c.texto) << c.idioma;
    }
    // Only the settings file is left in the folder (no temporary file).
    EXPECT_EQ(
        std::distance(fs::directory_iterator(archivoInstalador().parent_path()), fs::directory_iterator()),
        1);
}

TEST_F(AjustarJuegoTest, ReemplazaElIdiomaEnSuSitioYConservaLoDemas) {
    // The input mixes LF and CRLF, lacks OtherLangQuest, ends in blank lines and holds the bytes
    // E9 FF, which are not valid UTF-8, so a text conversion on the way would show as a
    // difference.
    escribir(archivoInstalador(), "; hecho por el juego\n"
                                  "[GAME_OPTION]\n"
                                  "Volumen = 0.8\n"
                                  "QuestLang=ENG\n"
                                  "Nombre=Jos\xE9\xFF\r\n"
                                  "[GRAPHIC SETTING]\n"
                                  "  antialising = 2 \n"
                                  "\n\n");
    instalador->ajustarJuego("es");
    // OtherLangQuest lands directly below its header, while QuestLang goes from ENG to SPN where
    // it stood. The line "  antialising = 2 " counts as the AntiAlising key despite its case and
    // spaces, so its 2 survives and no AntiAlising=4 is added. The trailing blank lines are
    // dropped.
    EXPECT_EQ(leer(archivoInstalador()), "; hecho por el juego\r\n"
                                         "[GAME_OPTION]\r\n"
                                         "OtherLangQuest=1\r\n"
                                         "Volumen = 0.8\r\n"
                                         "QuestLang=SPN\r\n"
                                         "Nombre=Jos\xE9\xFF\r\n"
                                         "[GRAPHIC SETTING]\r\n"
                                         "  antialising = 2 \r\n");

    // A second run in another language replaces both keys and adds nothing.
    instalador->ajustarJuego("en");
    EXPECT_EQ(leer(archivoInstalador()), "; hecho por el juego\r\n"
                                         "[GAME_OPTION]\r\n"
                                         "OtherLangQuest=0\r\n"
                                         "Volumen = 0.8\r\n"
                                         "QuestLang=ENG\r\n"
                                         "Nombre=Jos\xE9\xFF\r\n"
                                         "[GRAPHIC SETTING]\r\n"
                                         "  antialising = 2 \r\n");
}

TEST_F(AjustarJuegoTest, SeccionGraficaSinAntiAlisingLoRecibe) {
    escribir(archivoInstalador(), "[GRAPHIC SETTING]\r\nWindow=1\r\n");
    instalador->ajustarJuego("es");
    // The section already there takes AntiAlising=4 right under its header, above Window=1; the
    // absent [GAME_OPTION] is appended at the end with both language keys.
    EXPECT_EQ(
        leer(archivoInstalador()),
        "[GRAPHIC "
        "SETTING]\r\nAntiAlising=4\r\nWindow=1\r\n[GAME_OPTION]\r\nOtherLangQuest=1\r\nQuestLang=SPN\r\n");
}

TEST_F(AjustarJuegoTest, UnArchivoYaAjustadoNoSeReescribe) {
    auto inodo = [this] {
        struct stat s {};
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning
        // void and this lambda returns a value. Since s starts zeroed, a failed stat still yields
        // a defined number.
        EXPECT_EQ(::stat(archivoInstalador().c_str(), &s), 0);
        return s.st_ino;
    };
    instalador->ajustarJuego("es");
    const auto primero = inodo();
    instalador->ajustarJuego("es");
    EXPECT_EQ(inodo(), primero) << "same settings: the file stays as it is";
    instalador->ajustarJuego("en");
    // A new inode means a different file took over the path; writing into the old file would have
    // kept the number.
    EXPECT_NE(inodo(), primero) << "another language: replaced";
    EXPECT_EQ(leer(archivoInstalador()),
              "[GAME_OPTION]\r\nOtherLangQuest=0\r\nQuestLang=ENG\r\n[GRAPHIC SETTING]\r\nAntiAlising=4\r\n");
}

TEST_F(AjustarJuegoTest, NoPoderEscribirEsFalloDisco) {
    // "Juego" is a regular file: the folder cannot be created.
    escribir(instalador->carpeta() / "Juego", "no soy una carpeta");
    try {
        instalador->ajustarJuego("es");
        FAIL() << "se esperaba Fallo disco";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "disco");
        EXPECT_FALSE(f.detalle().empty());
    }
    EXPECT_EQ(leer(instalador->carpeta() / "Juego"), "no soy una carpeta");

    // Option.ini is a folder: it cannot be read (treated as empty) nor replaced.
    fs::remove(instalador->carpeta() / "Juego");
    // The inner folder makes Option.ini a non-empty directory and serves as a witness that the
    // failed write removed nothing.
    fs::create_directories(archivoInstalador() / "dentro");
    try {
        instalador->ajustarJuego("es");
        FAIL() << "se esperaba Fallo disco";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "disco");
        EXPECT_FALSE(f.detalle().empty());
    }
    EXPECT_TRUE(fs::is_directory(archivoInstalador() / "dentro"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(archivoInstalador().parent_path()), fs::directory_iterator()),
        1);
}

} // namespace
} // namespace brimharrow
