// The proxy setting from the page: stored owner-only, reported without its credentials, in force for
// the orders' requests, and a proxy that refuses what it is given is a wait that names it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "anfitrion_falso.hpp"
#include "apoyo/proxy_real.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"
#include "platform/archivos.hpp"
#include "shell/ajustes_proxy.hpp"

namespace brimharrow::prueba {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* secreta = "s3creta-Xq9";

class ProxyDelJugador : public ::testing::Test {
  protected:
    void SetUp() override {
        sitio.publicar("1.0.0",
                       {{"Contents/MacOS/Brimharrow", "juego"}, {"Contents/Resources/datos.bin", "d"}});
        // The release server answers only the proxy's outgoing address.
        sitio.http().soloDesde(salidaDeProxy);
    }
    Servidor porProxies() {
        Servidor s = sitio.servidor();
        s.red = std::make_shared<Red>(BRIMHARROW_HUELLA_PRUEBAS,
                                      PlazosRed{.reintento = std::chrono::milliseconds(10)}, proxies);
        return s;
    }
    Programa& crear(Banco& b) {
        return b.crear([&](Entorno& e) {
            e.proxies = proxies;
            e.anotar = [this](const std::string& l) { diario.push_back(l); };
        });
    }
    fs::path archivo(const Banco& b) const { return b.dir / "config" / "proxy.json"; }

    Sitio sitio;
    ProxyReal proxy{ProxyReal::Tipo::tinyproxy, "ana", secreta};
    std::shared_ptr<Proxies> proxies = std::make_shared<Proxies>();
    std::vector<std::string> diario;
};

TEST_F(ProxyDelJugador, CredencialesGuardadasSoloParaElDuenoYNuncaDevueltas) {
    auto banco = std::make_unique<Banco>(porProxies());
    auto& p = crear(*banco);
    p.recibir(
        {{"a", "proxy"}, {"modo", "direccion"}, {"url", proxy.url()}, {"usuario", "ana"}, {"clave", "mala"}});
    banco->cola->procesar();
    EXPECT_EQ(banco->host->de("estado").back()["proxy"],
              (json{{"modo", "direccion"}, {"url", proxy.url()}, {"credenciales", true}}));

    // Wrong credentials: the order waits, naming the proxy and why, and the password is nowhere.
    p.recibir({{"a", "instalar"}});
    ASSERT_TRUE(banco->esperarMensaje([](const json& m) { return m.value("t", "") == "espera"; }));
    const auto espera = banco->host->de("espera").back();
    EXPECT_EQ(espera["proxy"], (json{{"direccion", "127.0.0.1:" + std::to_string(proxy.puerto())},
                                     {"motivo", "credenciales"}}));
    EXPECT_TRUE(espera["detalle"].get<std::string>().starts_with("el proxy 127.0.0.1:")) << espera;

    // The right password, the user kept from before the address: the next try goes through.
    p.recibir({{"a", "proxy"},
               {"modo", "direccion"},
               {"url", proxy.url()},
               {"usuario", "ana"},
               {"clave", secreta}});
    p.recibir({{"a", "reintentar"}});
    banco->calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");
    EXPECT_GT(sitio.http().peticiones("/descargas/version.json"), 0);

    // On disk: owner-only, with the credentials; in messages and the diagnostics: never.
    struct stat st {};
    ASSERT_EQ(::stat(archivo(*banco).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(plataforma::leerArchivo(archivo(*banco), 4096)->find(secreta), std::string::npos);
    for (const auto& m : banco->host->mensajes)
        EXPECT_EQ(m.dump().find(secreta), std::string::npos) << m;
    for (const auto& l : diario) {
        EXPECT_EQ(l.find(secreta), std::string::npos) << l;
        EXPECT_EQ(l.find("mala"), std::string::npos) << l;
    }

    // The address changed without credentials keeps them; "" for both drops them.
    p.recibir({{"a", "proxy"}, {"modo", "direccion"}, {"url", proxy.url() + "/"}});
    EXPECT_EQ(proxies->eleccion().proxy.clave, secreta);
    p.recibir({{"a", "proxy"}, {"modo", "direccion"}, {"url", proxy.url()}, {"usuario", ""}, {"clave", ""}});
    EXPECT_EQ(proxies->eleccion().proxy.usuario, "");
    banco->cola->procesar();
    EXPECT_EQ(banco->host->de("estado").back()["proxy"]["credenciales"], false);
    // A command that is not one changes nothing.
    p.recibir({{"a", "proxy"}, {"modo", "direccion"}, {"url", "ftp://proxy.lan:21"}});
    p.recibir({{"a", "proxy"}, {"modo", "direccion"}, {"url", proxy.url()}, {"usuario", "ana"}});
    p.recibir({{"a", "proxy"}, {"modo", "otro"}});
    EXPECT_EQ(proxies->eleccion().proxy.url, proxy.url());
}

TEST_F(ProxyDelJugador, LaEleccionGuardadaRigeDesdeElArranqueYNingunoVaDirecto) {
    Banco banco(porProxies());
    Proxy guardado = *leerProxy(proxy.url()).proxy;
    guardado.usuario = "ana";
    guardado.clave = secreta;
    ASSERT_TRUE(AjustesProxy::guardar(archivo(banco), {ModoProxy::direccion, guardado}));
    auto& p = crear(banco);
    EXPECT_EQ(proxies->eleccion(), (EleccionProxy{ModoProxy::direccion, guardado}));
    p.recibir({{"a", "instalar"}});
    banco.calmar();
    EXPECT_EQ(p.instalador()->versionInstalada(), "1.0.0");

    p.recibir({{"a", "proxy"}, {"modo", "ninguno"}});
    EXPECT_EQ(proxies->eleccion().modo, ModoProxy::ninguno);
    banco.cola->procesar();
    EXPECT_EQ(banco.host->de("estado").back()["proxy"],
              (json{{"modo", "ninguno"}, {"url", ""}, {"credenciales", false}}));
    // Directly, the server refuses: an error of the server's, no proxy named.
    p.recibir({{"a", "reparar"}});
    banco.calmar();
    ASSERT_FALSE(banco.host->de("error").empty());
    EXPECT_FALSE(banco.host->de("error").back().contains("proxy"));
    p.recibir({{"a", "proxy"}, {"modo", "sistema"}});
    EXPECT_EQ(proxies->eleccion().modo, ModoProxy::sistema);
}

} // namespace
} // namespace brimharrow::prueba
