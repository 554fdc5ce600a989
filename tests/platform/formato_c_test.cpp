/*
 * Checks that numbers are printed and read with a decimal point even when the process locale uses
 * a comma. LocaleConComa changes LC_NUMERIC for the whole process during one scope, and the
 * formatting and parsing calls run inside it. A last test holds numeroC to reading the entire text
 * or nothing.
 */
#include "platform/formato_c.hpp"

#include <clocale>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "entry/impresora.hpp"

namespace brimharrow {
namespace {

// Switches LC_NUMERIC to a locale with a decimal comma, if one is installed, and restores it.
class LocaleConComa {
  public:
    // A null name only asks for the current locale. The answer is copied because a later setlocale
    // may overwrite the returned string.
    LocaleConComa() : anterior_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* nombre : {"de_DE.UTF-8", "de_DE.utf8", "es_ES.UTF-8", "es_ES.utf8", "fr_FR.UTF-8",
                                   "fr_FR.utf8", "de_DE", "es_ES", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, nombre)) {
                activo_ = true;
                return;
            }
        }
    }
    // Runs on a skip or a failed assertion too, so the comma does not leak into later tests.
    ~LocaleConComa() { std::setlocale(LC_NUMERIC, anterior_.c_str()); }
    bool activo() const { return activo_; }

  private:
    std::string anterior_;
    bool activo_ = false;
};

TEST(FormatoC, NumerosConPuntoBajoUnLocaleConComa) {
    LocaleConComa locale;
    if (!locale.activo()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char muestra[16];
    std::snprintf(muestra, sizeof muestra, "%.1f", 1.5);
    // Without a comma in plain snprintf output, the checks below would pass without proving
    // anything.
    ASSERT_STREQ(muestra, "1,5") << "the locale in use does not change the decimal separator";

    EXPECT_EQ(formatoC("%.2f", 1.5), "1.50");
    // Units are decimal: 3'510'000'000 bytes print as 3.51 GB. With `resta` at -1 the line shows
    // no remaining time.
    const Progreso p{.modo = Fase::desc,
                     .hecho = 3'510'000'000,
                     .total = 12'800'000'000,
                     .vel = 41'700'000,
                     .resta = -1,
                     .archivos = 152,
                     .totalArchivos = 410,
                     .porBajar = 929'000'000};
    EXPECT_EQ(lineaProgreso(p), "desc 3.51/12.80 GB · 41.7 MB/s · 152/410 · por bajar 929.0 MB");
    EXPECT_EQ(numeroC("3.5"), 3.5);
    EXPECT_EQ(numeroC("3,5"), std::nullopt);
}

TEST(FormatoC, NumeroSoloSiSeLeeEntero) {
    // The explicit length 3 keeps the NUL and the 5, where a C string parser would stop at "3".
    // The literal is split so that "\05" is not read as one octal escape.
    EXPECT_EQ(numeroC(std::string("3\0"
                                  "5",
                                  3)),
              std::nullopt);
    // strtod would skip the leading tab.
    EXPECT_EQ(numeroC("\t3"), std::nullopt);
}

} // namespace
} // namespace brimharrow
