#include "firmas/confianza.hpp"

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/claves.hpp"
#include "fallos/fallo.hpp"

namespace brimharrow::firmas {
namespace {

using namespace std::chrono;

ClavePrivada nueva() {
    return *ClavePrivada::dePem(prueba::pemPrivadaNueva());
}

Instante en(const char* iso) {
    return *instanteIso8601(iso);
}

std::string lista(std::int64_t numero,
                  const std::vector<std::pair<const ClavePrivada*, const char*>>& claves) {
    ListaClaves l{numero, {}};
    for (const auto& [c, hasta] : claves)
        l.claves.push_back({c->publica().hex(), hasta});
    return codificar(l);
}

// The failure's text, or "" when it was accepted.
template <class F> std::string fallo(F&& f) {
    try {
        f();
        return "";
    } catch (const Fallo& e) {
        EXPECT_EQ(e.clave(), "firma");
        return e.detalle();
    }
}

TEST(Confianza, UnDocumentoFirmadoPorUnaRaizSeAcepta) {
    const ClavePrivada raiz = nueva(), otra = nueva();
    const Confianza confianza({raiz.publica()});
    const std::string doc = R"({"plataformas":{}})";
    const auto ahora = en("2027-01-04T00:00:00Z");
    EXPECT_EQ(confianza.comprobar(doc, firmar(doc, {raiz}), nullptr, ahora), raiz.publica());
    EXPECT_EQ(confianza.comprobar(doc, firmar(doc, {otra, raiz}), nullptr, ahora), raiz.publica())
        << "one good signature among others is enough";

    struct Caso {
        std::string documento, firmas, texto;
    };
    const Caso casos[] = {
        {doc + " ", firmar(doc, {raiz}), "firma de una clave desconocida"}, // one byte more
        {doc, firmar(doc, {otra}), "firma de una clave desconocida"},
        {doc, "", "firmas ilegibles"},
        {doc, R"({"firmas":[]})", "firma de una clave desconocida"},
        {doc, R"({"firmas":[{"clave":")" + raiz.publica().hex() + R"(","firma":"00"}]})",
         "firma de una clave desconocida"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(fallo([&] { confianza.comprobar(c.documento, c.firmas, nullptr, ahora); }), c.texto)
            << c.documento << " " << c.firmas;
}

TEST(Confianza, UnaClaveDelegadaValeHastaSuFecha) {
    const ClavePrivada raiz = nueva(), enLinea = nueva(), ajena = nueva();
    const Confianza confianza({raiz.publica()});
    const std::string texto = lista(3, {{&enLinea, "2027-02-01T00:00:00Z"}});
    const Delegacion d = confianza.delegacion(texto, firmar(texto, {raiz}));
    EXPECT_EQ(d.numero, 3);

    const std::string doc = R"({"plataformas":{},"numero":7})";
    EXPECT_EQ(confianza.comprobar(doc, firmar(doc, {enLinea}), &d, en("2027-01-31T23:59:59Z")),
              enLinea.publica());
    EXPECT_EQ(
        fallo([&] { confianza.comprobar(doc, firmar(doc, {enLinea}), &d, en("2027-02-01T00:00:00Z")); }),
        "firma de una clave que ya no vale");
    EXPECT_EQ(
        fallo([&] { confianza.comprobar(doc, firmar(doc, {enLinea}), nullptr, en("2027-01-04T00:00:00Z")); }),
        "firma de una clave desconocida")
        << "without the list the key is nobody's";
    EXPECT_EQ(fallo([&] { confianza.comprobar(doc, firmar(doc, {ajena}), &d, en("2027-01-04T00:00:00Z")); }),
              "firma de una clave desconocida");
}

TEST(Confianza, SoloUnaRaizDelegaYLaListaDebeEstarBienEscrita) {
    const ClavePrivada raiz = nueva(), enLinea = nueva();
    const Confianza confianza({raiz.publica()});
    const std::string texto = lista(1, {{&enLinea, "2027-02-01T00:00:00Z"}});
    EXPECT_EQ(fallo([&] { confianza.delegacion(texto, firmar(texto, {enLinea})); }),
              "lista de claves sin firma de una clave raíz")
        << "a key cannot delegate to itself";
    EXPECT_EQ(fallo([&] { confianza.delegacion(texto + "\n", firmar(texto, {raiz})); }),
              "lista de claves sin firma de una clave raíz");
    for (const std::string& mala :
         {std::string(R"({"numero":1,"claves":[{"clave":"zz","hasta":"2027-02-01T00:00:00Z"}]})"),
          R"({"numero":1,"claves":[{"clave":")" + enLinea.publica().hex() + R"(","hasta":"mañana"}]})"})
        EXPECT_EQ(fallo([&] { confianza.delegacion(mala, firmar(mala, {raiz})); }),
                  "clave mal escrita en la lista de claves");
    const std::string ilegible = R"({"claves":[]})";
    EXPECT_EQ(fallo([&] { confianza.delegacion(ilegible, firmar(ilegible, {raiz})); }),
              "lista de claves ilegible");
}

TEST(Confianza, SinRaicesNoSeExigeFirma) {
    EXPECT_FALSE(Confianza().exigeFirma());
    EXPECT_TRUE(Confianza({nueva().publica()}).exigeFirma());
}

TEST(Confianza, LasPruebasConfianEnSuPropiaRaiz) {
    // Linked with the tests' root, made when the build tree was configured.
    const auto raiz = ClavePrivada::dePem(prueba::leer(BRIMHARROW_CLAVE_RAIZ_PRUEBAS));
    ASSERT_TRUE(raiz);
    const Confianza confianza = Confianza::delProceso();
    ASSERT_EQ(confianza.raices().size(), 1u);
    EXPECT_EQ(confianza.raices()[0], raiz->publica());
}

TEST(InstanteIso8601, SoloLaFormaDeLaMarca) {
    EXPECT_EQ(en("2027-02-01T00:00:00Z"), sys_days(year(2027) / 2 / 1));
    EXPECT_EQ(en("2024-02-29T23:59:59Z") - sys_days(year(2024) / 2 / 29),
              hours(23) + minutes(59) + seconds(59));
    for (const char* t :
         {"2027-02-01", "2027-02-01T00:00:00", "2027-02-01T00:00:00+00:00", "2027-02-30T00:00:00Z",
          "2027-13-01T00:00:00Z", "2027-02-01T24:00:00Z", "2027-02-01 00:00:00Z", " 2027-02-01T00:00:00Z"})
        EXPECT_FALSE(instanteIso8601(t)) << t;
}

} // namespace
} // namespace brimharrow::firmas
