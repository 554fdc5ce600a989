// The relay: which calls are refused without traffic, the CSRF preflight, the headers of each kind
// of request, how answers map to a Respuesta, and the page command "api".

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "accounts/ajustes_cuentas.hpp"
#include "accounts/api.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"
#include "servidor_cuentas.hpp"
#include "servidor_prueba/certificado.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json kEntrar = {{"correo", "prueba@brimharrow.test"}, {"clave", "brimharrow-prueba"}};

// A port on 127.0.0.1 where nothing listens.
int puertoCerrado() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

class Relevo : public ::testing::Test {
  protected:
    ServidorCuentas servidor;
    CarpetaTemporal tmp;
    std::shared_ptr<Cuentas> c = clienteDe(servidor.base(), tmp / "sesion.json");
};

TEST_F(Relevo, LlamadasRechazadasSinTraficoDeRed) {
    struct Caso {
        std::string metodo, ruta;
    } casos[] = {
        {"get", "/api/sesion"},   {"PUT", "/api/sesion"},    {"DELETE", "/api/sesion"},
        {"", "/api/sesion"},      {"POST ", "/api/sesion"},  {"GET", "/api/"},
        {"GET", "/api/Sesion"},   {"GET", "/api/x?y=1"},     {"GET", "/api/a.b"},
        {"GET", "/api/../x"},     {"GET", "/cuentas/api/x"}, {"GET", "/api/sesion\n"},
        {"GET", "/api/x\r\ny"},   {"GET", "/api/x y"},       {"GET", "/api/x#y"},
        {"GET", "/api//sesion"},  {"GET", "/api/x//y"},      {"POST", "/api//sesion"},
        {"POST", "/api/a.b"},     {"GET", "api/sesion"},     {"GET", ""},
        {"GET", "/api/\xc3\xb1"}, {"GET", "/API/sesion"},
    };
    for (const auto& k : casos) {
        Respuesta r = c->api(k.metodo, k.ruta, json{{"a", 1}});
        EXPECT_EQ(r.estado, 400) << k.metodo << " " << k.ruta;
        EXPECT_FALSE(r.d) << k.metodo << " " << k.ruta;
    }
    EXPECT_EQ(servidor.http().conexiones(), 0);
    EXPECT_TRUE(servidor.pedidos().empty());
}

TEST_F(Relevo, RutaAceptadaVaALaBaseSeguidaDeLaRuta) {
    Respuesta r = c->api("GET", "/api/a/b-c_d/9");
    EXPECT_EQ(r.estado, 404); // the test server has no such route
    EXPECT_FALSE(r.d);
    auto p = servidor.pedidos();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].ruta, "/cuentas/api/a/b-c_d/9");
    // A GET carries no Origin, Content-Type or x-csrf, and no body.
    EXPECT_EQ(p[0].metodo, "GET");
    EXPECT_FALSE(p[0].cabeceras.count("Origin"));
    EXPECT_FALSE(p[0].cabeceras.count("Content-Type"));
    EXPECT_FALSE(p[0].cabeceras.count("x-csrf"));
    EXPECT_EQ(p[0].cuerpo, "");
}

TEST_F(Relevo, PostSinCsrfPideLaSesionAntesYLuegoUnaSolaPeticion) {
    Respuesta r = c->api("POST", "/api/entrar", kEntrar);
    ASSERT_EQ(r.estado, 200);
    auto p = servidor.pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].metodo + " " + p[0].ruta, "GET /cuentas/api/sesion");
    EXPECT_EQ(p[1].metodo + " " + p[1].ruta, "POST /cuentas/api/entrar");
    const auto token = c->tokenCsrf();
    ASSERT_TRUE(token);
    EXPECT_EQ(p[1].cabeceras["x-csrf"], *token);
    EXPECT_EQ(p[1].cabeceras["Origin"], AjustesCuentas::origenDe(servidor.base()));
    EXPECT_EQ(p[1].cabeceras["Content-Type"], "application/json");
    EXPECT_EQ(json::parse(p[1].cuerpo), kEntrar);

    // With the token in the store: exactly one request; no body is sent as "{}".
    EXPECT_EQ(c->api("POST", "/api/salir").estado, 200);
    p = servidor.pedidos();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].ruta, "/cuentas/api/salir");
    EXPECT_EQ(p[2].cuerpo, "{}");
    EXPECT_EQ(p[2].cabeceras["Content-Type"], "application/json");
}

// A fresh client hit by many calls at once (the page starting, a player in a hurry): each POST carries
// the CSRF token the server checks against its cookie, never one another call has just replaced.
TEST_F(Relevo, VariasLlamadasALaVezSinTokenTodaviaNoSePisanElCsrf) {
    for (int ronda = 0; ronda < 5; ++ronda) {
        auto fresco = clienteDe(servidor.base(), tmp / ("fresco" + std::to_string(ronda) + ".json"));
        std::vector<std::future<Respuesta>> llamadas;
        for (int i = 0; i < 6; ++i) {
            llamadas.push_back(
                std::async(std::launch::async, [&] { return fresco->api("GET", "/api/sesion"); }));
            llamadas.push_back(std::async(std::launch::async,
                                          [&] { return fresco->api("POST", "/api/salir", json::object()); }));
        }
        for (auto& l : llamadas)
            EXPECT_EQ(l.get().estado, 200) << "round " << ronda;
    }
}

TEST_F(Relevo, SiLaSesionPreviaFallaElPostSaleSinCsrf) {
    servidor.http().forzarEstado("/cuentas/api/sesion", 503);
    Respuesta r = c->api("POST", "/api/entrar", kEntrar);
    EXPECT_EQ(r.estado, 403); // the test server refuses a POST without the CSRF header
    EXPECT_EQ(r.d, (json{{"ok", false}, {"error", "csrf"}}));
    auto p = servidor.pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_FALSE(p[1].cabeceras.count("x-csrf"));
}

TEST_F(Relevo, EstadosYCuerpos) {
    servidor.http().forzarEstado("/cuentas/api/vacio", 204);
    Respuesta vacio = c->api("GET", "/api/vacio");
    EXPECT_EQ(vacio.estado, 204);
    EXPECT_FALSE(vacio.d);

    Respuesta lista = c->api("GET", "/api/lista");
    EXPECT_EQ(lista.estado, 200);
    EXPECT_FALSE(lista.d);

    // Far deeper than any answer of the API: copying it or writing it out for the page would recurse
    // once per level, past the stack. Not an answer.
    Respuesta hondo = c->api("GET", "/api/hondo");
    EXPECT_EQ(hondo.estado, 200);
    EXPECT_FALSE(hondo.d);

    servidor.http().forzarEstado("/cuentas/api/texto", 500);
    Respuesta texto = c->api("GET", "/api/texto");
    EXPECT_EQ(texto.estado, 500);
    EXPECT_FALSE(texto.d);

    Respuesta sinSesion = c->api("POST", "/api/lanzador/permiso", json{{"plataforma", "mac"}});
    EXPECT_EQ(sinSesion.estado, 401);
    EXPECT_EQ(sinSesion.d, (json{{"ok", false}, {"error", "sesion"}}));
}

TEST_F(Relevo, UnaRedireccionLlegaComoTalYNoSeSigue) {
    servidor.http().redirigir("/cuentas/api/viejo", servidor.base() + "/api/sesion");
    Respuesta r = c->api("GET", "/api/viejo");
    EXPECT_EQ(r.estado, 302);
    EXPECT_FALSE(r.d);
    EXPECT_EQ(servidor.http().peticiones("/cuentas/api/sesion"), 0);
}

TEST_F(Relevo, ServidorInalcanzableOConOtroCertificado) {
    auto lejos =
        clienteDe("https://127.0.0.1:" + std::to_string(puertoCerrado()) + "/cuentas", tmp / "a.json");
    Respuesta r = lejos->api("POST", "/api/entrar", kEntrar);
    EXPECT_EQ(r.estado, 0);
    EXPECT_FALSE(r.d);

    auto cert = certificadoNuevo(tmp.ruta());
    ServidorCuentas impostor(cert.pem, cert.clave);
    auto confiado = clienteDe(impostor.base(), tmp / "b.json");
    r = confiado->api("GET", "/api/sesion");
    EXPECT_EQ(r.estado, 0);
    EXPECT_FALSE(r.d);
    EXPECT_TRUE(impostor.pedidos().empty()); // refused during the handshake
    EXPECT_TRUE(confiado->cookiesCuentas().empty());
}

// The account client's handles are set up as the release client's: a proxy named by the environment
// is never used (it would take the request, and the pin would then meet the proxy's certificate).
TEST_F(Relevo, UnProxyDelEntornoNoSeUsa) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(puertoCerrado());
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        ::setenv(v, proxy.c_str(), 1);
    const Respuesta r = c->api("GET", "/api/sesion");
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        ::unsetenv(v);
    EXPECT_EQ(r.estado, 200);
}

TEST(RelevoHttp, BaseHttpEn127SinCertificado) {
    // A plain http account API on loopback, as BRIMHARROW_CUENTAS may name.
    CarpetaTemporal tmp;
    httplib::Server http;
    EstadoCuentas estado;
    montarCuentas(http, estado, "/otra");
    int puerto = http.bind_to_any_port("127.0.0.1");
    std::thread hilo([&] { http.listen_after_bind(); });
    ASSERT_TRUE(esperarHasta([&] { return http.is_running(); }));
    {
        auto c = clienteDe("http://127.0.0.1:" + std::to_string(puerto) + "/otra", tmp / "sesion.json");
        ASSERT_EQ(c->api("POST", "/api/entrar", kEntrar).estado, 200);
        for (const auto& k : c->cookiesCuentas())
            EXPECT_FALSE(k.seguro) << k.nombre;
        json doc = json::parse(leer(tmp / "sesion.json"));
        EXPECT_TRUE(doc.contains("http://127.0.0.1:" + std::to_string(puerto)));
        EXPECT_TRUE(clienteDe("http://127.0.0.1:" + std::to_string(puerto) + "/otra", tmp / "sesion.json")
                        ->api("GET", "/api/sesion")
                        .d->value("conectado", false));
    }
    http.stop();
    hilo.join();
}

} // namespace
