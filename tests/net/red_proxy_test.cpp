// The release client through real proxies (tinyproxy, microsocks) on loopback, with a release server
// that answers only the proxies' outgoing address.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/proxy_real.hpp"
#include "net/documento.hpp"
#include "net/red.hpp"
#include "net/servidor.hpp"
#include "net/sumidero_parte.hpp"
#include "servidor_prueba/certificado.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow {
namespace {

using prueba::CarpetaTemporal;
using prueba::escribir;
using prueba::ProxyReal;

std::string sha256(const std::string& datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

template <class F> std::optional<Fallo> falloDe(F&& f) {
    try {
        f();
    } catch (const Fallo& x) {
        return x;
    }
    return std::nullopt;
}

// A TCP listener on loopback that answers every connection with `respuesta` (nothing: closes at
// once) and closes it: something that is not a proxy.
class NoProxy {
  public:
    explicit NoProxy(std::string respuesta) : respuesta_(std::move(respuesta)) {
        s_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(s_, 16);
        ::getsockname(s_, reinterpret_cast<sockaddr*>(&a), &n);
        puerto_ = ntohs(a.sin_port);
        hilo_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(s_, nullptr, nullptr);
                if (c < 0 || parar_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                if (!respuesta_.empty()) {
                    char basura[512];
                    (void)::recv(c, basura, sizeof basura, 0);
                    (void)::send(c, respuesta_.data(), respuesta_.size(), MSG_NOSIGNAL);
                }
                ::close(c);
            }
        });
    }
    ~NoProxy() {
        parar_ = true;
        ::shutdown(s_, SHUT_RDWR);
        hilo_.join();
        ::close(s_);
    }
    int puerto() const { return puerto_; }

  private:
    std::string respuesta_;
    int s_ = -1;
    int puerto_ = 0;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

class RedProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(carpeta / "certificados");
        escribir(publicacion / "descargas/version.json", R"({"version":"1.0"})");
        escribir(publicacion / "descargas/archivos/grande", grande);
        certificado = certificadoNuevo(carpeta / "certificados");
        servidor = std::make_unique<ServidorPrueba>(publicacion, certificado.pem, certificado.clave);
        servidor->soloDesde(prueba::salidaDeProxy);
        servidor->iniciar();
    }

    // A client through `proxy` (the address of a player's setting), pinned to `huella`.
    std::unique_ptr<Red> redPor(const std::string& proxy, const std::string& usuario = {},
                                const std::string& clave = {}, std::optional<std::string> huella = {}) {
        auto p = std::make_shared<Proxies>();
        if (!proxy.empty()) {
            auto elegido = leerProxy(proxy).proxy;
            EXPECT_TRUE(elegido) << proxy;
            elegido->usuario = usuario;
            elegido->clave = clave;
            p->elegir({ModoProxy::direccion, *elegido});
        }
        PlazosRed plazos;
        plazos.consulta = plazos.descarga = 10s;
        return std::make_unique<Red>(huella.value_or(certificado.huella), plazos, p);
    }
    std::string url(const std::string& ruta) const { return servidor->url() + ruta; }
    std::string version(Red& red) { return documento(red, url("/descargas/version.json")); }

    CarpetaTemporal carpeta;
    fs::path publicacion = carpeta / "publicacion";
    const std::string grande = std::string(3 << 20, 'g') + "fin";
    Certificado certificado;
    std::unique_ptr<ServidorPrueba> servidor;
};

TEST_F(RedProxyTest, ElServidorSoloSeAlcanzaPorElProxyYElPinSeMantiene) {
    // Directly, the server refuses: it only answers the proxies.
    auto directa = falloDe([&] { version(*redPor("")); });
    ASSERT_TRUE(directa);
    EXPECT_EQ(directa->detalle(), "version.json: 403");

    for (auto tipo : {ProxyReal::Tipo::tinyproxy, ProxyReal::Tipo::microsocks}) {
        SCOPED_TRACE(tipo == ProxyReal::Tipo::tinyproxy ? "tinyproxy" : "microsocks");
        ProxyReal proxy(tipo);
        auto red = redPor(proxy.url());
        EXPECT_EQ(version(*red), R"({"version":"1.0"})");
        const auto destino = carpeta / "grande";
        fs::remove(destino);
        Peticion p;
        p.url = url("/descargas/archivos/grande");
        const auto bajada = bajarParte(
            *red, p, {destino, static_cast<std::int64_t>(grande.size()), sha256(grande), "grande"});
        EXPECT_EQ(bajada.huella, sha256(grande));

        // Another certificate behind the same tunnel: the pin refuses it, as without a proxy, and the
        // proxy is not blamed.
        auto otroPin = falloDe([&] { version(*redPor(proxy.url(), {}, {}, std::string(64, '0'))); });
        ASSERT_TRUE(otroPin);
        EXPECT_FALSE(otroPin->sinConexion()) << otroPin->detalle();
        EXPECT_EQ(otroPin->motivoProxy(), Fallo::MotivoProxy::ninguno);
    }
}

TEST_F(RedProxyTest, CredencialesDelProxy) {
    for (auto tipo : {ProxyReal::Tipo::tinyproxy, ProxyReal::Tipo::microsocks}) {
        SCOPED_TRACE(tipo == ProxyReal::Tipo::tinyproxy ? "tinyproxy" : "microsocks");
        ProxyReal proxy(tipo, "ana", "s3creta");
        const std::string donde = "127.0.0.1:" + std::to_string(proxy.puerto());
        EXPECT_EQ(version(*redPor(proxy.url(), "ana", "s3creta")), R"({"version":"1.0"})");

        for (const auto& [usuario, clave, texto] :
             {std::tuple{"", "", "el proxy " + donde + " pide credenciales"},
              std::tuple{"ana", "otra", "el proxy " + donde + " no aceptó las credenciales"}}) {
            auto f = falloDe([&] { version(*redPor(proxy.url(), usuario, clave)); });
            ASSERT_TRUE(f);
            EXPECT_TRUE(f->sinConexion());
            EXPECT_EQ(f->motivoProxy(), Fallo::MotivoProxy::credenciales);
            EXPECT_EQ(f->proxy(), donde);
            EXPECT_EQ(f->detalle(), texto);
            EXPECT_EQ(f->detalle().find("otra"), std::string::npos);
        }
    }
}

TEST_F(RedProxyTest, UnProxyQueNoEstaOQueNoLoEs) {
    const int nadie = prueba::puertoLibre();
    NoProxy cierra("");
    NoProxy habla("SSH-2.0-OpenSSH_9.2\r\n");
    const struct {
        std::string proxy;
        Fallo::MotivoProxy motivo;
        std::string texto;
    } casos[] = {
        {"http://127.0.0.1:" + std::to_string(nadie), Fallo::MotivoProxy::rechazo,
         "el proxy 127.0.0.1:" + std::to_string(nadie) + " rechazó la conexión"},
        {"socks5h://127.0.0.1:" + std::to_string(nadie), Fallo::MotivoProxy::rechazo,
         "el proxy 127.0.0.1:" + std::to_string(nadie) + " rechazó la conexión"},
        {"http://proxy.invalid:3128", Fallo::MotivoProxy::inalcanzable,
         "no se encuentra el proxy proxy.invalid:3128"},
        {"http://127.0.0.1:" + std::to_string(habla.puerto()), Fallo::MotivoProxy::respuesta,
         "el proxy 127.0.0.1:" + std::to_string(habla.puerto()) + " no respondió como un proxy HTTP"},
        {"http://127.0.0.1:" + std::to_string(cierra.puerto()), Fallo::MotivoProxy::respuesta,
         "el proxy 127.0.0.1:" + std::to_string(cierra.puerto()) + " no respondió como un proxy HTTP"},
        {"socks5h://127.0.0.1:" + std::to_string(habla.puerto()), Fallo::MotivoProxy::respuesta,
         "el proxy 127.0.0.1:" + std::to_string(habla.puerto()) + " no respondió como un proxy SOCKS5"},
        {"socks5h://127.0.0.1:" + std::to_string(cierra.puerto()), Fallo::MotivoProxy::respuesta,
         "el proxy 127.0.0.1:" + std::to_string(cierra.puerto()) + " no respondió como un proxy SOCKS5"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.proxy);
        const auto inicio = std::chrono::steady_clock::now();
        auto f = falloDe([&] { version(*redPor(c.proxy)); });
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->sinConexion());
        EXPECT_EQ(f->motivoProxy(), c.motivo);
        EXPECT_EQ(f->detalle(), c.texto);
        // A clear answer, not the idle limit's.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 9s);
    }
}

// The proxy dies mid-download: the attempt fails as a lost connection, and the next one, through the
// proxy started again, goes on from the bytes the partial file kept.
TEST_F(RedProxyTest, ProxyCortadoAMitadDeUnaDescarga) {
    ProxyReal proxy(ProxyReal::Tipo::tinyproxy);
    auto red = redPor(proxy.url());
    servidor->lento("/descargas/archivos/grande", 512 * 1024);
    const Parte parte{carpeta / "grande", static_cast<std::int64_t>(grande.size()), sha256(grande), "grande"};
    Peticion p;
    p.url = url("/descargas/archivos/grande");
    std::atomic<std::int64_t> recibidos{0};
    p.avance = [&](std::int64_t n, std::int64_t) { recibidos += n; };
    std::thread asesino([&] {
        prueba::esperarHasta([&] { return recibidos.load() > 600 * 1024; });
        proxy.matar();
    });
    auto f = falloDe([&] { bajarParte(*red, p, parte); });
    asesino.join();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->sinConexion()) << f->detalle();
    const auto guardados = static_cast<std::int64_t>(fs::file_size(parte.ruta));
    EXPECT_GT(guardados, 0);

    proxy.arrancar();
    servidor->restablecer();
    const auto antes = servidor->bytesServidos("/descargas/archivos/grande");
    EXPECT_EQ(bajarParte(*red, p, parte).huella, sha256(grande));
    EXPECT_EQ(servidor->bytesServidos("/descargas/archivos/grande") - antes,
              static_cast<std::int64_t>(grande.size()) - guardados);
}

} // namespace
} // namespace brimharrow
