// The routes of the test account API that the page uses beyond the launcher's own, through the
// relay: password sign-in with a second factor, and the Google sign-in finished with code, verifier
// and return address.

#include <openssl/evp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apoyo/carpeta_temporal.hpp"
#include "servidor_cuentas.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
using nlohmann::json;

namespace {

// Base64 writes 4 characters for every 3 bytes begun: a 32-byte digest gives 4 * (34 / 3) = 44.
// EVP_EncodeBlock also writes a final NUL, which falls on the string's own terminator.
std::string base64url(const unsigned char* d, int n) {
    std::string r(4 * ((n + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), d, n);
    for (auto& c : r)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Cuts the padding, 44 characters down to 43 for a digest. With no "=" find() gives npos and
    // the whole string is kept.
    return r.substr(0, r.find('='));
}

// The S256 challenge is the hash of the verifier's text itself, not of bytes decoded from it.
std::string desafio(const std::string& verificador) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(verificador.data(), verificador.size(), d, &n, EVP_sha256(), nullptr);
    return base64url(d, static_cast<int>(n));
}

// What the browser does with the local Google page: the Location it is sent to.
std::string autorizar(ServidorCuentas& s, const std::string& vuelta, const std::string& verificador) {
    // This client does not follow redirects unless told to, so the 302 and its Location stay
    // visible to the test.
    httplib::SSLClient cliente("127.0.0.1", s.http().puerto());
    cliente.enable_server_certificate_verification(false);
    httplib::Params p{{"client_id", "cliente"},
                      {"redirect_uri", vuelta},
                      {"response_type", "code"},
                      {"scope", "openid email profile"},
                      {"code_challenge", desafio(verificador)},
                      {"code_challenge_method", "S256"},
                      {"state", "estado-1"},
                      {"hl", "es"},
                      {"prompt", "select_account"}};
    auto r = cliente.Get("/google/auth?" + httplib::detail::params_to_query_str(p));
    if (!r) return "sin respuesta";
    // Any other status comes back as text, which lets a test compare a refusal with "400".
    return r->status == 302 ? r->get_header_value("Location") : std::to_string(r->status);
}

std::string codigoDe(const std::string& destino) {
    auto i = destino.find("code=");
    if (i == std::string::npos) return "";
    // The 5 is the length of "code=". When no "&" follows, the count is still huge and substr()
    // stops at the end of the string.
    return destino.substr(i + 5, destino.find('&', i) - i - 5);
}

TEST(CuentasPrueba, SegundoFactor) {
    ServidorCuentas s;
    CarpetaTemporal tmp;
    auto c = clienteDe(s.base(), tmp / "sesion.json");
    auto r = c->api("POST", "/api/entrar",
                    json{{"correo", "dos@brimharrow.test"}, {"clave", "brimharrow-prueba"}});
    // The right password alone already answers 200; falta_2fa is what tells a half-finished
    // sign-in from a complete one.
    ASSERT_EQ(r.estado, 200);
    EXPECT_EQ(r.d->at("falta_2fa"), true);
    EXPECT_EQ(c->api("GET", "/api/sesion").d->at("falta_2fa"), true);
    // A wrong code gives 403 but leaves the pending sign-in alive, so the right one is accepted
    // straight after, without the password again.
    EXPECT_EQ(c->api("POST", "/api/entrar/codigo", json{{"codigo", "000000"}}).estado, 403);
    EXPECT_EQ(c->api("POST", "/api/entrar/codigo", json{{"codigo", "123456"}}).estado, 200);
    EXPECT_EQ(c->api("POST", "/api/lanzador/permiso", json{{"plataforma", "mac"}}).estado, 200);
    EXPECT_EQ(
        c->api("POST", "/api/entrar", json{{"correo", "dos@brimharrow.test"}, {"clave", "otra"}}).estado,
        401);
}

TEST(CuentasPrueba, GoogleConCodigoVerificadorYVuelta) {
    ServidorCuentas s;
    CarpetaTemporal tmp;
    auto c = clienteDe(s.base(), tmp / "sesion.json");
    const std::string vuelta = "http://127.0.0.1:5555";
    // 43 characters is the shortest verifier that PKCE allows.
    const std::string verificador(43, 'v');

    std::string destino = autorizar(s, vuelta, verificador);
    ASSERT_TRUE(destino.starts_with(vuelta + "/?code=")) << destino;
    EXPECT_TRUE(destino.ends_with("&state=estado-1")) << destino;
    const std::string codigo = codigoDe(destino);

    // Wrong verifier: refused, and the code is spent.
    EXPECT_EQ(c->api("POST", "/api/entrar/google",
                     json{{"codigo", codigo}, {"verificador", std::string(43, 'w')}, {"vuelta", vuelta}})
                  .estado,
              400);
    // The verifier is now the right one, so this 400 can only come from the code having been used
    // up by the failed try.
    EXPECT_EQ(c->api("POST", "/api/entrar/google",
                     json{{"codigo", codigo}, {"verificador", verificador}, {"vuelta", vuelta}})
                  .estado,
              400);

    // Each try needs a fresh code. Here only the port of the return address differs, 5556 against
    // the 5555 the code was issued for.
    const std::string otro = codigoDe(autorizar(s, vuelta, verificador));
    EXPECT_EQ(
        c->api("POST", "/api/entrar/google",
               json{{"codigo", otro}, {"verificador", verificador}, {"vuelta", "http://127.0.0.1:5556"}})
            .estado,
        400);
    const std::string bueno = codigoDe(autorizar(s, vuelta, verificador));
    auto r = c->api("POST", "/api/entrar/google",
                    json{{"codigo", bueno}, {"verificador", verificador}, {"vuelta", vuelta}});
    ASSERT_EQ(r.estado, 200);
    EXPECT_EQ(r.d->at("cuenta"), "jugador-google");
    EXPECT_EQ(c->api("GET", "/api/sesion").d->at("cuenta"), "jugador-google");

    // A denial still travels through the redirect, with the state, so the listener can match it to
    // its attempt.
    s.estado().negarGoogle(true);
    EXPECT_EQ(autorizar(s, vuelta, verificador), vuelta + "/?error=access_denied&state=estado-1");
    // Never a redirect anywhere but the loopback listener.
    EXPECT_EQ(autorizar(s, "https://example.com", verificador), "400");
    // A loopback address is not enough: one with a path is refused too.
    EXPECT_EQ(autorizar(s, "http://127.0.0.1:5555/otra", verificador), "400");
}

} // namespace
