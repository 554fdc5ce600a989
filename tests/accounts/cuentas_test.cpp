// The session store against the test account server: cookies kept across instances through the
// session file, sign-out, forgetting, and the files and cookies that must not be restored.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/ajustes_cuentas.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "servidor_cuentas.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json kEntrar = {{"correo", "prueba@brimharrow.test"}, {"clave", "brimharrow-prueba"}};

// Asks the server rather than looking at the cookies held, so true means that the session they
// carry is really accepted. No answer, or one without JSON, counts as not connected.
bool conectado(Cuentas& c) {
    auto r = c.api("GET", "/api/sesion");
    return r.estado == 200 && r.d && r.d->value("conectado", false);
}

class SesionCuentas : public ::testing::Test {
  protected:
    ServidorCuentas servidor;
    CarpetaTemporal tmp;
    // The test does not create these folders, so saving has to make them. One has a space in its
    // name.
    fs::path archivo = tmp / "soporte" / "Brimharrow Lanzador" / "sesion.json";
    // The file is keyed by origin, not by the full base URL with its path.
    std::string origen = AjustesCuentas::origenDe(servidor.base());

    // Every call builds a new instance over the same server and file, which is how these tests
    // imitate a restart of the program.
    std::shared_ptr<Cuentas> cliente() { return clienteDe(servidor.base(), archivo); }
};

TEST_F(SesionCuentas, LaSesionSobreviveAUnaInstanciaNuevaPorElArchivo) {
    {
        // The inner block destroys the first client, so what follows can depend only on the file
        // it left.
        auto c = cliente();
        auto r = c->api("POST", "/api/entrar", kEntrar);
        ASSERT_EQ(r.estado, 200);
        EXPECT_EQ(r.d->at("cuenta"), "jugador-1");
    }
    ASSERT_TRUE(fs::exists(archivo));
    EXPECT_EQ(permisos(archivo), 0600u);
    json doc = json::parse(leer(archivo));
    ASSERT_EQ(doc.size(), 1u);
    ASSERT_TRUE(doc.contains(origen));
    EXPECT_EQ(doc[origen].size(), 2u);
    EXPECT_TRUE(doc[origen].contains("sesion"));
    EXPECT_TRUE(doc[origen].contains("csrf"));

    auto nueva = cliente();
    // Restored cookies: host-only for the base's host, path "/", secure because the base is https.
    auto cookies = nueva->cookiesCuentas();
    ASSERT_EQ(cookies.size(), 2u);
    for (const auto& k : cookies) {
        EXPECT_EQ(k.dominio, "127.0.0.1");
        EXPECT_FALSE(k.subdominios);
        EXPECT_EQ(k.ruta, "/");
        EXPECT_TRUE(k.seguro);
        EXPECT_EQ(k.caduca, 0);
        EXPECT_EQ(k.valor, doc[origen][k.nombre]);
    }
    EXPECT_EQ(nueva->tokenCsrf(), doc[origen]["csrf"].get<std::string>());
    EXPECT_TRUE(conectado(*nueva));
    // The restored CSRF token is good: a POST needs no preliminary request.
    const auto antes = servidor.pedidos().size();
    EXPECT_EQ(nueva->api("POST", "/api/lanzador/permiso", json{{"plataforma", "mac"}}).estado, 200);
    EXPECT_EQ(servidor.pedidos().size(), antes + 1);
}

TEST_F(SesionCuentas, CerrarSesionEnElServidorBorraElArchivo) {
    auto c = cliente();
    ASSERT_EQ(c->api("POST", "/api/entrar", kEntrar).estado, 200);
    ASSERT_TRUE(fs::exists(archivo));
    // Signing out goes through the ordinary api() call: the file goes because the answer leaves no
    // session cookie.
    EXPECT_EQ(c->api("POST", "/api/salir").estado, 200);
    EXPECT_FALSE(fs::exists(archivo));
    EXPECT_TRUE(c->tokenCsrf()); // the CSRF cookie stays in memory
    EXPECT_FALSE(conectado(*c));
    // The request just made brought another answer while a CSRF cookie was held; that alone must
    // not bring the file back.
    EXPECT_FALSE(fs::exists(archivo));
    EXPECT_FALSE(conectado(*cliente()));
}

TEST_F(SesionCuentas, OlvidarBorraCookiesYArchivoSinIrAlServidor) {
    auto c = cliente();
    ASSERT_EQ(c->api("POST", "/api/entrar", kEntrar).estado, 200);
    // The count of requests seen by the server is what proves that olvidar() works locally.
    const auto antes = servidor.pedidos().size();
    c->olvidar();
    EXPECT_EQ(servidor.pedidos().size(), antes);
    EXPECT_TRUE(c->cookiesCuentas().empty());
    EXPECT_FALSE(c->tokenCsrf());
    EXPECT_FALSE(fs::exists(archivo));
    EXPECT_FALSE(conectado(*c));

    // A fresh client with no file and no cookies: nothing happens, nothing is created.
    auto vacio = clienteDe(servidor.base(), tmp / "otra" / "sesion.json");
    vacio->olvidar();
    EXPECT_FALSE(fs::exists(tmp / "otra"));
}

TEST_F(SesionCuentas, OlvidarCargaElArchivoAntesDeBorrarlo) {
    ASSERT_EQ(cliente()->api("POST", "/api/entrar", kEntrar).estado, 200);
    auto nueva = cliente();
    // olvidar() is the first call on this instance, before any request. If the file were read only
    // afterwards, the old session would come back and conectado() would be true.
    nueva->olvidar();
    EXPECT_FALSE(fs::exists(archivo));
    EXPECT_FALSE(conectado(*nueva));
}

TEST_F(SesionCuentas, UnaRespuestaSinSesionNoCreaArchivo) {
    auto c = cliente();
    EXPECT_FALSE(conectado(*c)); // sets a CSRF cookie only
    EXPECT_TRUE(c->tokenCsrf());
    // Not even the folder may appear, since there is no session to store.
    EXPECT_FALSE(fs::exists(archivo.parent_path()));
}

TEST_F(SesionCuentas, ArchivoDeOtroOrigenNoRestauraNadaYSeReemplaza) {
    ASSERT_EQ(cliente()->api("POST", "/api/entrar", kEntrar).estado, 200);
    // The same valid cookies, but stored for another origin.
    json doc = json::parse(leer(archivo));
    // The values are a live session, so if they were restored despite the other port, conectado()
    // would be true and the test would fail.
    json otro = {{"https://127.0.0.1:1", doc[origen]}};
    escribir(archivo, otro.dump());
    // Needed after each escribir(): a file that others can read is dropped for that reason alone,
    // and the test would pass without reaching the origin check.
    fs::permissions(archivo, static_cast<fs::perms>(0600));

    auto c = cliente();
    EXPECT_TRUE(c->cookiesCuentas().empty());
    EXPECT_FALSE(conectado(*c));
    // That answer left no session cookie: the foreign file goes.
    EXPECT_FALSE(fs::exists(archivo));

    // Written again because the answer above removed it. This time a sign-in follows, and it
    // replaces the whole document: one key remains, not two.
    escribir(archivo, otro.dump());
    fs::permissions(archivo, static_cast<fs::perms>(0600));
    auto d = cliente();
    ASSERT_EQ(d->api("POST", "/api/entrar", kEntrar).estado, 200);
    json nuevo = json::parse(leer(archivo));
    ASSERT_EQ(nuevo.size(), 1u);
    EXPECT_TRUE(nuevo.contains(origen));
}

TEST_F(SesionCuentas, UnArchivoLegibleParaOtrosNoSeCargaYSeBorra) {
    ASSERT_EQ(cliente()->api("POST", "/api/entrar", kEntrar).estado, 200);
    fs::permissions(archivo, static_cast<fs::perms>(0644));
    // No request is made before the two checks, so the refusal and the removal both happen on
    // loading.
    auto c = cliente();
    EXPECT_TRUE(c->cookiesCuentas().empty());
    EXPECT_FALSE(fs::exists(archivo));
    EXPECT_FALSE(conectado(*c));
}

TEST_F(SesionCuentas, ArchivoMalFormadoNoRestauraNada) {
    // In turn: text that does not parse, JSON that is not an object, and a cookie whose value is a
    // number instead of a string.
    for (const std::string& texto :
         {std::string("{"), std::string("[]"), "{\"" + origen + "\":{\"sesion\":1}}"}) {
        escribir(archivo, texto);
        fs::permissions(archivo, static_cast<fs::perms>(0600));
        EXPECT_TRUE(cliente()->cookiesCuentas().empty()) << texto;
    }
}

TEST_F(SesionCuentas, ValoresRarosDelArchivoNoInyectanCookies) {
    // The first value, if copied into a cookie line, would start a second line defining
    // "inyectada"; the next name has a tab and "c s" a space. Entries are judged one by one, so
    // the bad ones do not drag down the two good ones.
    json doc = {{origen,
                 {{"sesion", "a\n127.0.0.1\tFALSE\t/\tTRUE\t0\tinyectada\tz"},
                  {"x\tsesion", "1"},
                  {"misesion", "bien"},
                  {"csrf", "c s"},
                  {"__Host-csrf", "token"}}}};
    escribir(archivo, doc.dump());
    fs::permissions(archivo, static_cast<fs::perms>(0600));
    auto c = cliente();
    std::map<std::string, std::string> vistas;
    for (const auto& k : c->cookiesCuentas())
        vistas[k.nombre] = k.valor;
    EXPECT_EQ(vistas, (std::map<std::string, std::string>{{"misesion", "bien"}, {"__Host-csrf", "token"}}));
    // The "csrf" entry was dropped for its space, so the token comes from "__Host-csrf", the other
    // accepted name.
    EXPECT_EQ(c->tokenCsrf(), "token");
}

TEST_F(SesionCuentas, QueCookiesSeGuardan) {
    auto c = cliente();
    // Each cookie tests one rule: "sesionx" has the wrong ending, "vacia_sesion" no value, and
    // "sesion" a path below the base.
    servidor.galletas({"misesion=m1; Path=/", "sesionx=no; Path=/", "csrf=c1; Path=/", "xcsrf=x1; Path=/",
                       "otra=o; Path=/", "vacia_sesion=; Path=/", "sesion=s1; Path=/cuentas/api"});
    ASSERT_EQ(c->api("GET", "/api/galletas").estado, 200);
    // Names ending in "sesion" or "csrf", non-empty, sent to the base URL (not the deeper path).
    EXPECT_EQ(json::parse(leer(archivo)),
              (json{{origen, {{"misesion", "m1"}, {"csrf", "c1"}, {"xcsrf", "x1"}}}}));
    EXPECT_EQ(permisos(archivo), 0600u);
    EXPECT_EQ(c->tokenCsrf(), "c1"); // "xcsrf" is not the token

    // The server empties the only session cookie: the file goes although a CSRF cookie remains.
    servidor.galletas({"misesion=; Path=/"});
    ASSERT_EQ(c->api("GET", "/api/galletas").estado, 200);
    EXPECT_FALSE(fs::exists(archivo));
}

TEST_F(SesionCuentas, TokenCsrfSoloConNombreExacto) {
    auto c = cliente();
    servidor.galletas({"csrfx=1; Path=/", "a-csrf=2; Path=/", "__Host-csrf=3; Path=/; Secure"});
    ASSERT_EQ(c->api("GET", "/api/galletas").estado, 200);
    EXPECT_EQ(c->tokenCsrf(), "3");

    // A second client with its own file starts without the "__Host-csrf" of the first, leaving
    // only near misses.
    auto d = clienteDe(servidor.base(), tmp / "d.json");
    servidor.galletas({"csrfx=1; Path=/", "a-csrf=2; Path=/"});
    ASSERT_EQ(d->api("GET", "/api/galletas").estado, 200);
    EXPECT_FALSE(d->tokenCsrf());
}

TEST_F(SesionCuentas, SinRespuestaHttpElArchivoQuedaComoEstaba) {
    ASSERT_EQ(cliente()->api("POST", "/api/entrar", kEntrar).estado, 200);
    const std::string antes = leer(archivo);
    // With the server stopped, estado is 0. The cookies are still loaded from the file, and the
    // file is neither rewritten nor removed, so starting offline does not sign the player out.
    servidor.http().detener();
    auto c = cliente();
    EXPECT_EQ(c->api("GET", "/api/sesion").estado, 0);
    EXPECT_EQ(c->cookiesCuentas().size(), 2u);
    EXPECT_EQ(leer(archivo), antes);
}

} // namespace
