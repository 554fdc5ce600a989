#include "gamesettings/ini.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimharrow {
namespace {

using Lineas = std::vector<std::string>;

TEST(Ini, LeeLineasYEscribeConCrLf) {
    struct Caso {
        std::string entrada;
        Lineas lineas;
        std::string salida;
    };
    const Caso casos[] = {
        {"", {}, "\r\n"},
        {"\n\n", {}, "\r\n"},
        {"a=1\n\n\n", {"a=1"}, "a=1\r\n"},
        {"a=1\r\n\r\n", {"a=1"}, "a=1\r\n"},
        {"[S]\nx=1\r\ny=2", {"[S]", "x=1", "y=2"}, "[S]\r\nx=1\r\ny=2\r\n"},
        // Empty lines in the middle and at the start stay.
        {"\na=1\n\n\nb=2\n", {"", "a=1", "", "", "b=2"}, "\r\na=1\r\n\r\n\r\nb=2\r\n"},
        // A lone CR is an ordinary byte; CR CR LF keeps the first CR.
        {"a=1\rb=2\r\r\nc", {"a=1\rb=2\r", "c"}, "a=1\rb=2\r\r\nc\r\n"},
        // Spaces and tabs are not empty lines.
        {"a=1\n \t\n", {"a=1", " \t"}, "a=1\r\n \t\r\n"},
    };
    for (const auto& c : casos) {
        Ini ini(c.entrada);
        EXPECT_EQ(ini.lineas, c.lineas) << c.entrada;
        EXPECT_EQ(ini.texto(), c.salida) << c.entrada;
        EXPECT_EQ(Ini(ini.texto()), ini) << "a second round trip changes nothing: " << c.entrada;
    }
}

TEST(Ini, BytesLatin1PasanIntactos) {
    std::string texto = "[Opci\xF3n]\r\nnombre=Jos\xE9 \xFF\x80\x01\r\n";
    Ini ini(texto);
    EXPECT_EQ(ini.texto(), texto);
    EXPECT_EQ(ini.valor("Opci\xF3n", "NOMBRE"), "Jos\xE9 \xFF\x80\x01");
    ini.poner("Opci\xF3n", "otro", "\xE9", true);
    EXPECT_EQ(ini.texto(), "[Opci\xF3n]\r\notro=\xE9\r\nnombre=Jos\xE9 \xFF\x80\x01\r\n");
}

TEST(Ini, ValorBuscaEnLaSeccionSinDistinguirMayusculas) {
    Ini ini("clave=antes\n"
            "[GAME_OPTION]\n"
            "; comentario=no es especial\n"
            "  QuestLang \t=  ENG \t\n"
            "url=a=b\n"
            "vacia=\n"
            "[Otra]\n"
            "solo=otra\n"
            "[ game_option ]\n"
            "interior=espacios\n"
            "  [game_option]  \n"
            "questlang=repetida\n"
            "tarde=segunda\n");
    struct Caso {
        const char* seccion;
        const char* clave;
        std::optional<std::string> valor;
    };
    const Caso casos[] = {
        {"game_option", "questlang", "ENG"}, // trimmed key and value, case folded
        {"GAME_OPTION", "URL", "a=b"},       // split at the first '=' only
        {"GAME_OPTION", "vacia", ""},
        {"GAME_OPTION", "; comentario", "no es especial"},
        {"GAME_OPTION", "tarde", "segunda"},       // later occurrence of the section is searched too
        {"GAME_OPTION", "solo", std::nullopt},     // belongs to [Otra]
        {"GAME_OPTION", "interior", std::nullopt}, // [ game_option ] is another section
        {" game_option ", "interior", "espacios"},
        {"GAME_OPTION", "clave", std::nullopt}, // before the first header
        {"", "clave", std::nullopt},
        {"Falta", "solo", std::nullopt},
        {"Otra", "sol", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ini.valor(c.seccion, c.clave), c.valor) << c.seccion << "/" << c.clave;
}

TEST(Ini, PonerNuevaClaveVaJustoTrasLaCabecera) {
    Ini ini("[S]\r\nx=1\r\ny=2\r\n[T]\r\nw=0\r\n");
    ini.poner("s", "z", "3", true);
    EXPECT_EQ(ini.lineas, (Lineas{"[S]", "z=3", "x=1", "y=2", "[T]", "w=0"}));
}

TEST(Ini, PonerEnSeccionQueFaltaLaAnadeAlFinal) {
    Ini ini("a=1\n\n[S]\nx=1\n");
    ini.poner("Nueva", "K1", "uno", true);
    ini.poner("NUEVA", "K2", "dos", false);
    EXPECT_EQ(ini.texto(), "a=1\r\n\r\n[S]\r\nx=1\r\n[Nueva]\r\nK2=dos\r\nK1=uno\r\n");

    Ini vacio("");
    vacio.poner("S", "k", "v", true);
    EXPECT_EQ(vacio.texto(), "[S]\r\nk=v\r\n");
}

TEST(Ini, PonerReemplazaSoloLaPrimeraClaveDeLaPrimeraSeccion) {
    const std::string original = "k=fuera\r\n"
                                 "[GAME_OPTION]\r\n"
                                 "Otra = 1\r\n"
                                 "  QuestLang  =  ENG  \r\n"
                                 "questlang=segunda\r\n"
                                 "[GAME_OPTION]\r\n"
                                 "QuestLang=tercera\r\n";
    Ini ini(original);
    ini.poner("GAME_OPTION", "QuestLang", "SPN", true);
    EXPECT_EQ(ini.texto(), "k=fuera\r\n"
                           "[GAME_OPTION]\r\n"
                           "Otra = 1\r\n"
                           "QuestLang=SPN\r\n"
                           "questlang=segunda\r\n"
                           "[GAME_OPTION]\r\n"
                           "QuestLang=tercera\r\n");
    EXPECT_EQ(ini.valor("game_option", "questlang"), "SPN");

    // The key before the first header is never touched; the section gets its own line.
    ini.poner("GAME_OPTION", "k", "dentro", true);
    EXPECT_EQ(ini.lineas[0], "k=fuera");
    EXPECT_EQ(ini.lineas[2], "k=dentro");
}

TEST(Ini, PonerSinReemplazar) {
    const std::string original = "[S]\r\nx = 1\r\n";
    Ini ini(original);
    ini.poner("S", "X", "9", false);
    EXPECT_EQ(ini.texto(), original);
    ini.poner("S", "y", "2", false);
    EXPECT_EQ(ini.texto(), "[S]\r\ny=2\r\nx = 1\r\n");
}

TEST(Ini, PonerNoCruzaLaSiguienteCabecera) {
    // The key exists only in a later section: the wanted section gets a new line.
    Ini ini("[A]\na=1\n[B]\nk=b\n");
    ini.poner("A", "k", "nuevo", true);
    EXPECT_EQ(ini.lineas, (Lineas{"[A]", "k=nuevo", "a=1", "[B]", "k=b"}));
    // Any trimmed line starting with '[' ends a section, even an unclosed one.
    Ini raro("[A]\n [roto\nk=1\n");
    raro.poner("A", "k", "2", true);
    EXPECT_EQ(raro.lineas, (Lineas{"[A]", "k=2", " [roto", "k=1"}));
}

} // namespace
} // namespace brimharrow
