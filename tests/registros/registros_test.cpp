#include <gtest/gtest.h>

#include "registros/fallo.hpp"
#include "registros/registros.hpp"

using namespace brimharrow;

namespace {

TEST(Registros, ManifiestoRequiereVersionYArchivos) {
    struct Caso {
        const char* json;
        bool legible;
    } casos[] = {
        {R"({"version":"1.0","archivos":[]})", true},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":3}],"ejecutable":null})", true},
        {R"({"archivos":[]})", false},
        {R"({"version":"1.0"})", false},
        {R"({"version":null,"archivos":[]})", false},
        {R"({"version":1,"archivos":[]})", false},
        {R"({"version":"1.0","archivos":{}})", false},
        {R"({"version":"1.0","archivos":[],"ejecutable":"x"})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":"3"}]})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":3.5}]})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":3.0}]})", true},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775808}]})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":-1}]})", false},
        // The executable entry may join the list: its size counts like any other.
        {R"({"version":"1.0","archivos":[],"ejecutable":{"ruta":"a","sha256":"x","tamano":-1}})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775807}],
             "ejecutable":{"ruta":"b","sha256":"y","tamano":1}})",
         false},
        // Each size fits, their sum does not.
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775807},
                                         {"ruta":"b","sha256":"y","tamano":1}]})",
         false},
        {R"([])", false},
        {R"({"version":"1.0","archivos":[]})"
         "x",
         false},
        {"", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(decodificar<Manifiesto>(c.json).has_value(), c.legible) << c.json;
}

TEST(Registros, OpcionalesAusentesONulosSonNinguno) {
    auto p = decodificar<Plataforma>(R"({"version":"2","otra":[1,2]})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->version, "2");
    EXPECT_FALSE(p->manifiesto);
    EXPECT_FALSE(p->publicado);
    EXPECT_FALSE(decodificar<Plataforma>(R"({"version":"2","publicado":7})"));

    auto n = decodificar<Novedades>("{}");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->versiones);
    auto v = decodificar<Version>(R"({"es":["uno","dos"],"en":null})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->es, (std::vector<std::string>{"uno", "dos"}));
    EXPECT_FALSE(v->en);
    EXPECT_FALSE(decodificar<Version>(R"({"es":["uno",2]})"));
}

TEST(Registros, VistoAceptaSegundosEnterosYCacheConUnaEntradaMalaEsIlegible) {
    auto h = decodificar<Huellas>(R"({"a/b":{"t":10,"m":1700000000,"h":"ab"}})");
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(h->at("a/b").m, 1700000000.0);
    EXPECT_FALSE(decodificar<Huellas>(R"({"a":{"t":10,"m":1.5,"h":"ab"},"b":{"t":10,"h":"ab"}})"));
}

TEST(Registros, IdaYVuelta) {
    Manifiesto m{"1.4.2", {{"Contents/MacOS/Brimharrow", std::string(64, 'a'), 42}}, std::nullopt};
    std::string texto = codificar(m);
    EXPECT_EQ(texto.find("ejecutable"), std::string::npos) << "optional none is left out";
    EXPECT_EQ(texto.find(' '), std::string::npos) << "compact";
    EXPECT_EQ(decodificar<Manifiesto>(texto), m);

    Marca marca{"1.4.1", fechaIso8601Ahora()};
    EXPECT_EQ(decodificar<Marca>(codificar(marca)), marca);
    EXPECT_EQ(marca.fecha.size(), 20u);
    EXPECT_EQ(marca.fecha.back(), 'Z');

    Huellas h{{"x", {7, 1700000000.123456, "cd"}}};
    EXPECT_EQ(decodificar<Huellas>(codificar(h)), h);

    ManifiestoGuardado g{"1|2|u", m};
    EXPECT_EQ(
        decodificar<ManifiestoGuardado>(" {\n \"manifiesto\" : " + codificar(m) + ", \"clave\":\"1|2|u\"}"),
        g);

    VersionSitio s{{{"StandaloneOSX", {"3", "/m.json", std::nullopt}}}};
    EXPECT_EQ(decodificar<VersionSitio>(codificar(s)), s);
}

TEST(Fallo, ClaveDetalleYDepuracion) {
    struct Caso {
        Fallo f;
        const char* clave;
        const char* detalle;
        const char* depuracion;
    } casos[] = {
        {Fallo::red("estado 404"), "red", "estado 404", R"(red("estado 404"))"},
        {Fallo::disco("dice \"no\"\\\n"), "disco", "dice \"no\"\\\n", R"(disco("dice \"no\"\\\n"))"},
        {Fallo::otro("ruta"), "otro", "ruta", R"(otro("ruta"))"},
        {Fallo::espacio(300000001, 299999999), "espacio", "", "espacio(300000001, 299999999)"},
        {Fallo::abierto(), "abierto", "", "abierto"},
        {Fallo::programa(), "programa", "", "programa"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(c.f.clave(), c.clave);
        EXPECT_EQ(c.f.detalle(), c.detalle);
        EXPECT_EQ(c.f.depuracion(), c.depuracion);
    }
}

} // namespace
