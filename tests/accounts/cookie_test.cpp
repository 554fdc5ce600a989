/*
 * Checks the cookie helpers as plain functions, with no server behind them. One pair works on
 * tab-separated cookie lines: a line is read into a Cookie, and a parsed Cookie is written back as
 * an expired line. The others decide whether a cookie goes with a request and build a line from a
 * bare name and value. Expected lines are spelled out field by field, so a change of order or
 * separator shows up here, and the current time is a parameter, which keeps the expiry cases
 * fixed.
 */
#include <gtest/gtest.h>

#include "accounts/cookie.hpp"

using namespace brimharrow;

namespace {

Cookie cookie(std::string dominio, bool subdominios, std::string ruta, bool seguro, std::int64_t caduca = 0) {
    Cookie c;
    c.nombre = "sesion";
    c.valor = "v";
    c.dominio = std::move(dominio);
    c.subdominios = subdominios;
    c.ruta = std::move(ruta);
    c.seguro = seguro;
    c.caduca = caduca;
    return c;
}

TEST(Cookie, LeeLasLineasDelMotor) {
    // The "#HttpOnly_" mark and the leading dot are not part of the domain, and the "=" inside the
    // value must survive.
    auto c = leerCookie("#HttpOnly_.ejemplo.test\tTRUE\t/cuentas\tTRUE\t1700000000\tsesion\tabc=def");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->dominio, "ejemplo.test");
    EXPECT_TRUE(c->subdominios);
    EXPECT_EQ(c->ruta, "/cuentas");
    EXPECT_TRUE(c->seguro);
    EXPECT_EQ(c->caduca, 1700000000);
    EXPECT_EQ(c->nombre, "sesion");
    EXPECT_EQ(c->valor, "abc=def");

    // The final tab makes an empty seventh field, which is a valid empty value. Without it there
    // are six fields and the line is refused, as is one whose expiry is not a number.
    auto vacia = leerCookie("127.0.0.1\tFALSE\t/\tFALSE\t0\tcsrf\t");
    ASSERT_TRUE(vacia);
    EXPECT_EQ(vacia->valor, "");
    EXPECT_FALSE(leerCookie("127.0.0.1\tFALSE\t/\tFALSE\t0\tcsrf"));
    EXPECT_FALSE(leerCookie("127.0.0.1\tFALSE\t/\tFALSE\tx\tcsrf\tv"));
}

TEST(Cookie, ReglasDeEnvioPorUrl) {
    // With the clock at 1000, an expiry of 999 is past and 1001 is not; the 0 of the other rows
    // means no expiry.
    const std::int64_t ahora = 1000;
    struct Caso {
        Cookie c;
        std::string host, ruta;
        bool segura, esperado;
    } casos[] = {
        {cookie("127.0.0.1", false, "/", true), "127.0.0.1", "/cuentas", true, true},
        {cookie("127.0.0.1", false, "/", true), "127.0.0.1", "/cuentas", false, false}, // secure over http
        {cookie("127.0.0.1", false, "/", false), "127.0.0.2", "/cuentas", true, false},
        {cookie("Ejemplo.TEST", false, "/", false), "ejemplo.test", "/", true, true},
        {cookie("ejemplo.test", false, "/", false), "a.ejemplo.test", "/", true, false}, // host-only
        {cookie("ejemplo.test", true, "/", false), "a.ejemplo.test", "/", true, true},
        {cookie("ejemplo.test", true, "/", false), "aejemplo.test", "/", true, false},
        {cookie("h", false, "/cuentas", false), "h", "/cuentas", true, true},
        {cookie("h", false, "/cuentas", false), "h", "/cuentasx", true, false},
        {cookie("h", false, "/cuentas/api", false), "h", "/cuentas", true, false},
        {cookie("h", false, "/cuentas/", false), "h", "/cuentas/api", true, true},
        {cookie("h", false, "/", false, 999), "h", "/", true, false}, // expired
        {cookie("h", false, "/", false, 1001), "h", "/", true, true},
    };
    for (const auto& k : casos)
        EXPECT_EQ(seEnvia(k.c, k.host, k.ruta, k.segura, ahora), k.esperado)
            << k.c.dominio << " " << k.c.ruta << " -> " << k.host << k.ruta;
}

TEST(Cookie, SoloNombresYValoresQueNoAnadenCampos) {
    auto bien = lineaCookie("__Host-csrf", "a+b/c=", "127.0.0.1", true);
    ASSERT_TRUE(bien);
    EXPECT_EQ(*bien, "127.0.0.1\tFALSE\t/\tTRUE\t0\t__Host-csrf\ta+b/c=");
    EXPECT_EQ(*lineaCookie("sesion", "", "h", false), "h\tFALSE\t/\tFALSE\t0\tsesion\t");

    // Tabs separate the fields and newlines the cookies, so the value starting "a\nh" would
    // otherwise add a whole second cookie named "otra".
    for (std::string nombre : {"", "a b", "a\tb", "a\nb", "a=b", "a;b", "\x01", "\xc3\xb1"})
        EXPECT_FALSE(lineaCookie(nombre, "v", "h", false)) << nombre;
    for (std::string valor : {"a b", "a\tb", "a\nh\tFALSE\t/\tFALSE\t0\totra\tx", "a\r\nX-Otra: 1", "a;b",
                              "a,b", "\"a\"", "a\\b", "\x7f", "\xc3\xb1"})
        EXPECT_FALSE(lineaCookie("sesion", valor, "h", false)) << valor;
    EXPECT_FALSE(lineaCookie("sesion", "v", "", false));
}

TEST(Cookie, LaLineaCaducadaSoloCambiaLaFecha) {
    auto c = leerCookie("#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t0\tsesion\tabc");
    ASSERT_TRUE(c);
    // Expiry 0 would mean a session cookie, so the expired line carries 1, a moment long past.
    EXPECT_EQ(lineaCaducada(*c), "#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t1\tsesion\tabc");
}

} // namespace
