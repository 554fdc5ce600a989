/*
 * Checks how the locale environment variables become an ordered list of preferred languages. Each
 * case sets or unsets all four variables and then asks for the list.
 */
#include "platform/idiomas.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brimharrow::plataforma {
namespace {

// A null member means the variable is not set at all.
struct Caso {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::vector<std::string> esperado;
};

// Unsetting on null keeps a value from the previous case or from the caller's environment out of
// this one.
void poner(const char* nombre, const char* valor) {
    if (valor)
        ::setenv(nombre, valor, 1);
    else
        ::unsetenv(nombre);
}

TEST(IdiomasPreferidos, SiguenLasVariablesDelLocaleEnSuOrden) {
    // LANGUAGE may name several, split at colons; after it come LC_ALL, LC_MESSAGES and LANG, and
    // the first one set decides. The codeset and modifier are cut, so "de_DE@euro" gives "de_DE",
    // and "C.UTF-8" gives no language.
    const Caso casos[] = {
        {nullptr, nullptr, nullptr, nullptr, {}},
        {nullptr, nullptr, nullptr, "C.UTF-8", {}},
        {nullptr, nullptr, nullptr, "es_419.UTF-8", {"es_419"}},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", {"pt_BR"}},
        {"en_GB:es", nullptr, nullptr, "pt_BR.UTF-8", {"en_GB", "es"}},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "pt_BR.UTF-8", {"fr_FR"}},
        {nullptr, nullptr, "de_DE@euro", "pt_BR.UTF-8", {"de_DE"}},
    };
    for (const Caso& c : casos) {
        poner("LANGUAGE", c.language);
        poner("LC_ALL", c.lcAll);
        poner("LC_MESSAGES", c.lcMessages);
        poner("LANG", c.lang);
        EXPECT_EQ(idiomasPreferidos(), c.esperado)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

} // namespace
} // namespace brimharrow::plataforma
