// The desktop's proxy settings as GIO reads them, with GNOME's settings of the test's own (the keyfile
// backend in a folder of its own): what the resolver names, and a real download through the
// tinyproxy they name.

#include "desktop/proxy_sistema.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/proxy_real.hpp"
#include "net/documento.hpp"
#include "net/red.hpp"
#include "servidor_prueba/certificado.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace fs = std::filesystem;

namespace brimharrow {
namespace {

using prueba::CarpetaTemporal;
using prueba::escribir;
using prueba::ProxyReal;

// GNOME's proxy settings (org.gnome.system.proxy) as a keyfile; GIO reads them on first use, so this
// runs before anything else of GIO in the process.
void ajustesGnome(const fs::path& carpeta, const std::string& modo, int puerto) {
    escribir(carpeta / "glib-2.0/settings/keyfile",
             "[system/proxy]\nmode='" + modo +
                 "'\nignore-hosts=@as []\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" +
                 std::to_string(puerto) + "\n");
    ::setenv("XDG_CONFIG_HOME", carpeta.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    for (const char* v :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(v);
}

TEST(ProxyDelSistema, LosAjustesDelEscritorioLlevanLaDescargaAlProxy) {
    CarpetaTemporal carpeta;
    ProxyReal proxy(ProxyReal::Tipo::tinyproxy);
    ajustesGnome(carpeta / "config", "manual", proxy.puerto());

    fs::create_directories(carpeta / "certificados");
    escribir(carpeta / "sitio/descargas/version.json", R"({"version":"1.0"})");
    const Certificado certificado = certificadoNuevo(carpeta / "certificados");
    ServidorPrueba servidor(carpeta / "sitio", certificado.pem, certificado.clave);
    servidor.soloDesde(prueba::salidaDeProxy);
    servidor.iniciar();
    const std::string url = servidor.url() + "/descargas/version.json";

    EXPECT_EQ(proxiesDelSistema(url),
              std::vector<std::string>{"http://127.0.0.1:" + std::to_string(proxy.puerto())});

    auto proxies = std::make_shared<Proxies>();
    proxies->usarSistema(&proxiesDelSistema);
    Red red(certificado.huella, {}, proxies);
    EXPECT_EQ(documento(red, url), R"({"version":"1.0"})");
    EXPECT_EQ(servidor.peticiones("/descargas/version.json"), 1);

    // The player's "none" goes directly, whatever the desktop says: the server refuses that.
    proxies->elegir({ModoProxy::ninguno, {}});
    EXPECT_THROW(documento(red, url), Fallo);
}

} // namespace
} // namespace brimharrow
