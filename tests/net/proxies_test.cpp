#include "net/proxies.hpp"

#include <gtest/gtest.h>

#include <map>

namespace brimharrow {
namespace {

struct CasoProxy {
    const char* direccion;
    const char* url; // "" when refused
    DefectoProxy defecto;
    const char* usuario = "";
    const char* clave = "";
};

TEST(LeerProxy, DireccionesAdmitidasYRechazadasConSuMotivo) {
    const CasoProxy casos[] = {
        {"http://proxy.lan:3128", "http://proxy.lan:3128", DefectoProxy::ninguno},
        {"HTTP://Proxy.LAN:3128/", "http://proxy.lan:3128", DefectoProxy::ninguno},
        {"http://10.0.0.1", "http://10.0.0.1:80", DefectoProxy::ninguno},
        {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080", DefectoProxy::ninguno},
        // SOCKS5 always leaves the name to the proxy.
        {"socks5://proxy.lan", "socks5h://proxy.lan:1080", DefectoProxy::ninguno},
        {"http://[::1]:8080", "http://[::1]:8080", DefectoProxy::ninguno},
        {"http://ana:p%40ss%3Aw@proxy.lan:3128", "http://proxy.lan:3128", DefectoProxy::ninguno, "ana",
         "p@ss:w"},
        {"proxy.lan:3128", "", DefectoProxy::esquema},
        {"https://proxy.lan:3128", "", DefectoProxy::esquema},
        {"socks4://proxy.lan:1080", "", DefectoProxy::esquema},
        {"ftp://proxy.lan", "", DefectoProxy::esquema},
        {"http://:3128", "", DefectoProxy::host},
        {"http://", "", DefectoProxy::host},
        {"http://proxy.lan:0", "", DefectoProxy::puerto},
        {"http://proxy.lan:65536", "", DefectoProxy::puerto},
        {"http://proxy.lan:99999999", "", DefectoProxy::puerto},
        {"http://proxy.lan:-1", "", DefectoProxy::puerto},
        {"http://proxy .lan:3128", "", DefectoProxy::caracteres},
        {" http://proxy.lan:3128", "", DefectoProxy::caracteres},
        {"http://proxy.lan:3128\n", "", DefectoProxy::caracteres},
        {"http://proxý.lan:3128", "", DefectoProxy::caracteres},
        {"", "", DefectoProxy::caracteres},
        {"http://proxy.lan:3128/ruta", "", DefectoProxy::resto},
        {"http://proxy.lan:3128?x=1", "", DefectoProxy::resto},
        {"http://proxy.lan:3128#x", "", DefectoProxy::resto},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.direccion);
        const auto l = leerProxy(c.direccion);
        EXPECT_EQ(l.defecto, c.defecto);
        if (*c.url == '\0') {
            EXPECT_FALSE(l.proxy);
            continue;
        }
        ASSERT_TRUE(l.proxy);
        EXPECT_EQ(l.proxy->url, c.url);
        EXPECT_EQ(l.proxy->usuario, c.usuario);
        EXPECT_EQ(l.proxy->clave, c.clave);
        EXPECT_EQ(l.proxy->url.find('@'), std::string::npos);
    }
    EXPECT_FALSE(leerProxy("http://" + std::string(maximoProxy, 'a') + ":1").proxy);
    EXPECT_EQ(leerProxy("http://[::1]:8080").proxy->direccion(), "[::1]:8080");
}

TEST(SinProxy, ListaDeNoProxy) {
    const struct {
        const char* lista;
        const char* host;
        bool directo;
    } casos[] = {
        {"*", "cualquiera.org", true},
        {"example.org", "example.org", true},
        {"example.org", "cdn.Example.ORG", true},
        {".example.org", "cdn.example.org", true},
        {"example.org", "notexample.org", false},
        {"example.org", "example.org.evil", false},
        {"a.lan, example.org:443,b.lan", "example.org", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"::1", "[::1]", true},
        {"[::1]:443", "::1", true},
        {"", "example.org", false},
        {",,", "example.org", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.lista) + " / " + c.host);
        EXPECT_EQ(sinProxyPara(c.lista, c.host), c.directo);
    }
}

// An environment of the test's own.
EntornoProxy entorno(std::map<std::string, std::string> variables) {
    return leerEntornoProxy([variables](const char* n) -> const char* {
        auto it = variables.find(n);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
}

TEST(EntornoProxy, VariablesQueCuentanYAvisosSinSuValor) {
    auto e = entorno({{"HTTPS_PROXY", "http://a:1"},
                      {"http_proxy", "socks5://b:2"},
                      {"ALL_PROXY", "http://c:3"},
                      {"NO_PROXY", "lan"}});
    EXPECT_EQ(e.https->url, "http://a:1");
    EXPECT_EQ(e.http->url, "socks5h://b:2");
    EXPECT_EQ(e.todos->url, "http://c:3");
    EXPECT_EQ(e.sinProxy, "lan");
    EXPECT_TRUE(e.avisos.empty());

    // The lowercase names first; HTTP_PROXY in capitals is a request's header under CGI, never used.
    e = entorno({{"https_proxy", "http://minuscula:1"},
                 {"HTTPS_PROXY", "http://mayuscula:1"},
                 {"HTTP_PROXY", "http://cabecera:1"}});
    EXPECT_EQ(e.https->url, "http://minuscula:1");
    EXPECT_FALSE(e.http);

    e = entorno({{"https_proxy", "ftp://ana:secreta@host:1"},
                 {"all_proxy", "http://host:70000"},
                 {"http_proxy", ""}});
    EXPECT_FALSE(e.https);
    EXPECT_FALSE(e.todos);
    EXPECT_FALSE(e.http);
    ASSERT_EQ(e.avisos.size(), 2u);
    EXPECT_NE(e.avisos[0].find("https_proxy"), std::string::npos);
    EXPECT_NE(e.avisos[1].find("all_proxy"), std::string::npos);
    for (const auto& a : e.avisos)
        EXPECT_EQ(a.find("secreta"), std::string::npos) << a;
}

std::string via(const Proxies& p, const std::string& url) {
    const auto c = p.para(url);
    return c.proxy ? c.proxy->url : "directo";
}

TEST(Proxies, CaminoSegunLaEleccionElEntornoYElSistema) {
    Proxies p(entorno({{"https_proxy", "http://seguro:1"},
                       {"all_proxy", "socks5h://todos:2"},
                       {"no_proxy", "directo.lan"}}));
    EXPECT_EQ(via(p, "https://servidor.org/x"), "http://seguro:1");
    EXPECT_EQ(via(p, "HTTPS://servidor.org/x"), "http://seguro:1");
    EXPECT_EQ(via(p, "http://espejo.org/x"), "socks5h://todos:2");
    EXPECT_EQ(via(p, "https://cdn.directo.lan/x"), "directo");

    // The environment comes before the desktop's settings; without it, the desktop's first usable one.
    std::vector<std::string> respuesta{"http://escritorio:3"};
    std::vector<std::string> preguntadas;
    p.usarSistema([&](const std::string& url) {
        preguntadas.push_back(url);
        return respuesta;
    });
    EXPECT_EQ(via(p, "https://servidor.org/x"), "http://seguro:1");
    EXPECT_TRUE(preguntadas.empty());
    Proxies solo;
    solo.usarSistema([&](const std::string& url) {
        preguntadas.push_back(url);
        return respuesta;
    });
    EXPECT_EQ(via(solo, "https://servidor.org/x"), "http://escritorio:3");
    EXPECT_EQ(preguntadas, std::vector<std::string>{"https://servidor.org/x"});
    respuesta = {"socks://gnome:1080"};
    EXPECT_EQ(via(solo, "https://servidor.org/x"), "socks5h://gnome:1080");
    respuesta = {"ftp://raro:1", "socks4://viejo:1", "direct://", "http://tarde:1"};
    EXPECT_EQ(via(solo, "https://servidor.org/x"), "directo");
    respuesta = {"ftp://raro:1", "http://bueno:8080"};
    EXPECT_EQ(via(solo, "https://servidor.org/x"), "http://bueno:8080");
    respuesta = {};
    EXPECT_EQ(via(solo, "https://servidor.org/x"), "directo");

    // The player's choice overrides both; back to the system's, both count again.
    p.elegir({ModoProxy::ninguno, {}});
    EXPECT_EQ(via(p, "https://servidor.org/x"), "directo");
    p.elegir({ModoProxy::direccion, *leerProxy("http://ana:clave@elegido:3128").proxy});
    const auto c = p.para("https://cdn.directo.lan/x");
    ASSERT_TRUE(c.proxy);
    EXPECT_EQ(c.proxy->url, "http://elegido:3128");
    EXPECT_EQ(c.proxy->usuario, "ana");
    EXPECT_EQ(c.proxy->clave, "clave");
    p.elegir({});
    EXPECT_EQ(via(p, "https://servidor.org/x"), "http://seguro:1");
}

} // namespace
} // namespace brimharrow
