#include "entry/linea_comandos.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brimharrow {
namespace {

struct Caso {
    std::vector<std::string> args;
    // A variant, so comparing two of them checks both which mode was chosen and its fields.
    Modo esperado;
};

TEST(LineaComandos, EligeElModoComoLaTabla) {
    // A headless run without a language gets "es", and a snapshot without usable seconds gets
    // 12.0. In the row "--captura out.png --prueba", the last option has no folder and so selects
    // nothing; it also sits where the seconds would go, is not a number, and leaves 12.0. The
    // language is passed on unchecked, as "klingon" shows.
    const std::vector<Caso> casos = {
        {{"brimharrow"}, ModoEscritorio{}},
        {{"brimharrow", "--prueba", "/tmp/x"}, ModoPrueba{"/tmp/x", "es"}},
        {{"brimharrow", "--prueba", "/tmp/x", "en"}, ModoPrueba{"/tmp/x", "en"}},
        {{"brimharrow", "--prueba", "/tmp/x", "en", "more"}, ModoPrueba{"/tmp/x", "en"}},
        {{"brimharrow", "--prueba", "/tmp/x", "klingon"}, ModoPrueba{"/tmp/x", "klingon"}},
        // An option with nothing after it is ignored.
        {{"brimharrow", "--prueba"}, ModoEscritorio{}},
        {{"brimharrow", "--captura"}, ModoEscritorio{}},
        {{"brimharrow", "--captura", "out.png", "--prueba"}, ModoCaptura{"out.png", 12.0}},
        // The headless run wins wherever it appears.
        {{"brimharrow", "--captura", "out.png", "--prueba", "/tmp/x"}, ModoPrueba{"/tmp/x", "es"}},
        {{"brimharrow", "--prueba", "/tmp/x", "--captura", "out.png"}, ModoPrueba{"/tmp/x", "--captura"}},
        // Only the first occurrence counts.
        {{"brimharrow", "--prueba", "/a", "--prueba", "/b"}, ModoPrueba{"/a", "--prueba"}},
        {{"brimharrow", "--captura", "a.png", "2", "--captura", "b.png", "5"}, ModoCaptura{"a.png", 2.0}},
        // Left for the application controller.
        {{"brimharrow", "--guion", "paso.js"}, ModoEscritorio{}},
        {{"brimharrow", "--captura", "out.png", "--guion", "paso.js"}, ModoCaptura{"out.png", 12.0}},
        // Help and version: alone, anywhere, the first of the two; before a snapshot, not a run.
        {{"brimharrow", "--help"}, ModoAyuda{}},
        {{"brimharrow", "--version"}, ModoVersion{}},
        {{"brimharrow", "--version", "--help"}, ModoVersion{}},
        {{"brimharrow", "--captura", "out.png", "--help"}, ModoAyuda{}},
        {{"brimharrow", "--captura", "--version"}, ModoVersion{}},
        {{"brimharrow", "--prueba", "/tmp/x", "en", "--help"}, ModoPrueba{"/tmp/x", "en"}},
        {{"brimharrow", "--ayuda", "-h", "--HELP"}, ModoEscritorio{}},
    };
    for (const auto& c : casos) {
        // Adds the argument list to a failure message, since the rows share the same assertion.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(elegirModo(c.args), c.esperado);
    }
}

TEST(LineaComandos, ReparacionEnCualquierSitioMenosEnElHuecoDeIdioma) {
    // The third field of ModoPrueba is the repair flag. It is found before --prueba or after the
    // language, even past an extra argument. Right after --prueba the word is taken as the folder,
    // which is relative and so joined to the working directory. Case matters: --Reparar sets
    // nothing.
    const std::vector<Caso> casos = {
        {{"brimharrow", "--reparar", "--prueba", "/tmp/x"}, ModoPrueba{"/tmp/x", "es", true}},
        {{"brimharrow", "--prueba", "/tmp/x", "en", "--reparar"}, ModoPrueba{"/tmp/x", "en", true}},
        {{"brimharrow", "--prueba", "/tmp/x", "en", "more", "--reparar"}, ModoPrueba{"/tmp/x", "en", true}},
        // Right after the folder the argument is always the language.
        {{"brimharrow", "--prueba", "/tmp/x", "--reparar"}, ModoPrueba{"/tmp/x", "--reparar", false}},
        {{"brimharrow", "--prueba", "--reparar", "en"},
         ModoPrueba{std::filesystem::current_path() / "--reparar", "en", false}},
        // Without a headless run it selects nothing.
        {{"brimharrow", "--reparar"}, ModoEscritorio{}},
        {{"brimharrow", "--reparar", "--captura", "out.png"}, ModoCaptura{"out.png", 12.0}},
        {{"brimharrow", "--prueba", "/tmp/x", "en", "--Reparar"}, ModoPrueba{"/tmp/x", "en", false}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(elegirModo(c.args), c.esperado);
    }
}

TEST(LineaComandos, LimiteEnMegabytesPorSegundo) {
    struct CasoLimite {
        std::vector<std::string> args;
        std::int64_t limite;
        bool aviso;
    };
    const std::vector<CasoLimite> casos = {
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "5"}, 5'000'000, false},
        {{"b", "--limite", "2.5", "--prueba", "/tmp/x"}, 2'500'000, false},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "10000"}, 10'000'000'000, false},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "0.001"}, 1'000, false},
        // Refused, with a word on why: the run goes on without a limit.
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "0"}, 0, true},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "-3"}, 0, true},
        // Less than a byte a second would be no limit at all.
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "0.0000001"}, 0, true},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "1e-320"}, 0, true},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "0.000001"}, 1, false},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "cinco"}, 0, true},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "10001"}, 0, true},
        {{"b", "--prueba", "/tmp/x", "es", "--limite", "2,5"}, 0, true},
        {{"b", "--prueba", "/tmp/x", "es", "--limite"}, 0, true},
        // Right after the folder the argument is always the language.
        {{"b", "--prueba", "/tmp/x", "--limite", "5"}, 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto modo = elegirModo(c.args);
        ASSERT_TRUE(std::holds_alternative<ModoPrueba>(modo));
        const auto& prueba = std::get<ModoPrueba>(modo);
        EXPECT_EQ(prueba.limite, c.limite);
        EXPECT_EQ(!prueba.avisoLimite.empty(), c.aviso) << prueba.avisoLimite;
    }
}

// The whole argument must be a number, otherwise the default of 12.0 stands. Exponents,
// hexadecimal, a plus sign and a trailing point are accepted: "0x10" gives 16.0. Spaces on either
// side are refused, although strtod itself would skip leading ones. The decimal sign is a point,
// so "3,5" also falls back to 12.0.
TEST(LineaComandos, SegundosDeCapturaComoStrtodEnLocaleC) {
    const std::vector<std::pair<std::string, double>> casos = {
        {"3.5", 3.5},  {"abc", 12.0},  {" 3", 12.0},  {"3 ", 12.0}, {"", 12.0},
        {"1e1", 10.0}, {"0x10", 16.0}, {"3,5", 12.0}, {"+2", 2.0},  {"7.", 7.0},
    };
    for (const auto& [texto, segundos] : casos) {
        SCOPED_TRACE("'" + texto + "'");
        EXPECT_EQ(elegirModo({"brimharrow", "--captura", "out.png", texto}),
                  Modo(ModoCaptura{"out.png", segundos}));
    }
    EXPECT_EQ(elegirModo({"brimharrow", "--captura", "out.png"}), Modo(ModoCaptura{"out.png", 12.0}));
}

// A relative folder comes back joined to the working directory, while the absolute "/tmp/x" of the
// other tests stays as given.
TEST(LineaComandos, CarpetaRelativaContraLaCarpetaDeTrabajo) {
    const auto modo = elegirModo({"brimharrow", "--prueba", "juegos/bh"});
    ASSERT_TRUE(std::holds_alternative<ModoPrueba>(modo));
    EXPECT_EQ(std::get<ModoPrueba>(modo).carpeta, std::filesystem::current_path() / "juegos/bh");
}

TEST(LineaComandos, LeeArgvConLaRutaDelPrograma) {
    // The array has no closing null pointer, so elegirModo has to stop at the count it is given.
    // With a count of 1 it sees just the program's path and chooses the desktop, though --prueba
    // follows in memory.
    const char* argv[] = {"/usr/bin/brimharrow", "--prueba", "/tmp/x", "en"};
    EXPECT_EQ(elegirModo(4, argv), Modo(ModoPrueba{"/tmp/x", "en"}));
    EXPECT_EQ(elegirModo(1, argv), Modo(ModoEscritorio{}));
}

} // namespace
} // namespace brimharrow
