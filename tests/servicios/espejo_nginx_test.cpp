// Debian's nginx serving a copy of the release tree as a mirror, configured as docs/espejo.nginx.conf
// says, and the console install run going through it (BRIMHARROW_ESPEJOS): over plain http, and over
// https with a certificate of an authority the test makes, which the system trusts or does not. The
// contents come from nginx and the release server serves the signed documents only; with the release
// server stopped, the signed documents come from nginx too.

#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"
#include "servicios/lanzador.hpp"
#include "servicios/nginx.hpp"
#include "servicios/release.hpp"
#include "servidor_prueba/certificado.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

struct EspejoNginx : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal tmp;
    const Archivos archivos = juegoDeServicios("1.0.0");
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    const fs::path registro = tmp / "nginx/acceso.log";
    Certificado autoridad, hoja;
    std::unique_ptr<Nginx> nginx;

    void SetUp() override {
        fs::create_directories(tmp / "autoridad");
        fs::create_directories(tmp / "hoja");
        autoridad = certificadoNuevo(tmp / "autoridad", {.nombre = "autoridad.prueba", .autoridad = true});
        hoja = certificadoNuevo(tmp / "hoja", {.emisor = &autoridad});
        nginx = std::make_unique<Nginx>(tmp / "nginx", 2, [&](const std::vector<int>& p) {
            return rellenar(leer(fs::path(BRIMHARROW_DOCS) / "espejo.nginx.conf"),
                            {{"ESCUCHA", "127.0.0.1:" + std::to_string(p[0])},
                             {"ESCUCHA_TLS", "127.0.0.1:" + std::to_string(p[1])},
                             {"CERTIFICADO", hoja.pem.string()},
                             {"CLAVE", hoja.clave.string()},
                             {"ARBOL", sitio.raiz().string()},
                             {"REGISTRO", registro.string()}});
        });
    }
    std::string https() const { return "https://127.0.0.1:" + std::to_string(nginx->puertos()[1]); }

    // The log's lines from the `desde`th on.
    std::vector<Acceso> accesosDesde(std::size_t desde) const {
        auto todos = accesos(registro);
        return {todos.begin() + static_cast<std::ptrdiff_t>(std::min(desde, todos.size())), todos.end()};
    }
    // Whether nginx logged a 200 for each of `rutas` from the `desde`th line on (a line is written
    // just after its answer went out, so it may come a moment after the run ended).
    bool registro200(std::size_t desde, const std::vector<std::string>& rutas) const {
        return esperarHasta([&] {
            const auto lineas = accesosDesde(desde);
            return std::all_of(rutas.begin(), rutas.end(), [&](const std::string& r) {
                return std::any_of(lineas.begin(), lineas.end(),
                                   [&](const Acceso& a) { return a.ruta == r && a.estado == 200; });
            });
        });
    }
    std::vector<std::string> rutasDeContenidos() const {
        std::vector<std::string> r;
        for (const auto& [ruta, tamano] : contenidos(man))
            r.push_back(ruta);
        return r;
    }
};

// Each content is fetched once, from nginx, whole; the release server is asked for the signed
// documents and nothing else. A mirror over https whose authority the system does not know is set aside
// at the handshake (it never sees a request) and the release server serves everything.
TEST_F(EspejoNginx, LosContenidosVienenDeNginxYElServidorSoloDaLosDocumentos) {
    struct Caso {
        const char* nombre;
        bool tls;
        bool confiada;
    };
    for (const Caso c :
         {Caso{"http", false, false}, Caso{"https, an authority the system trusts", true, true},
          Caso{"https, an authority the system does not know", true, false}}) {
        SCOPED_TRACE(c.nombre);
        CarpetaTemporal donde;
        const std::size_t desde = accesos(registro).size();
        const int documentos = sitio.http().peticiones("/descargas/version.json");
        std::map<std::string, std::int64_t> delServidor;
        for (const auto& [ruta, tamano] : contenidos(man))
            delServidor[ruta] = sitio.http().bytesServidos(ruta);
        Instalacion como{{{"BRIMHARROW_ESPEJOS", c.tls ? https() : nginx->url()}}, std::nullopt};
        if (c.confiada) como.autoridad = autoridad.pem;

        const Resultado r = instalar(donde.ruta(), como);
        EXPECT_EQ(r.salida, 0) << r.texto;
        EXPECT_EQ(r.ultima().rfind("HECHO", 0), 0u) << r.texto;
        esperaJuego(donde.ruta(), archivos);
        EXPECT_GT(sitio.http().peticiones("/descargas/version.json"), documentos);

        const bool deNginx = !c.tls || c.confiada;
        if (deNginx) {
            EXPECT_TRUE(registro200(desde, rutasDeContenidos()));
        }
        const auto lineas = accesosDesde(desde);
        for (const auto& [ruta, tamano] : contenidos(man)) {
            SCOPED_TRACE(ruta);
            std::int64_t deEspejo = 0;
            for (const auto& a : lineas)
                if (a.ruta == ruta) deEspejo += a.bytes;
            EXPECT_EQ(deEspejo, deNginx ? tamano : 0);
            EXPECT_EQ(sitio.http().bytesServidos(ruta) - delServidor[ruta], deNginx ? 0 : tamano);
        }
        // Besides the contents, only the test's own look at whether nginx was up ("/").
        for (const auto& a : lineas)
            EXPECT_TRUE(a.ruta.rfind("/descargas/archivos/", 0) == 0 || a.ruta == "/")
                << a.ruta << ": documents are the server's";
    }
}

// The release server stopped: the signed version document, its signature and the manifest come from
// nginx, are judged as the server's would be, and the install goes through.
TEST_F(EspejoNginx, ConElServidorParadoLosDocumentosFirmadosVienenDeNginx) {
    sitio.http().detener();
    CarpetaTemporal donde;
    const Resultado r = instalar(donde.ruta(), {{{"BRIMHARROW_ESPEJOS", nginx->url()}}, std::nullopt});
    EXPECT_EQ(r.salida, 0) << r.texto;
    EXPECT_EQ(r.ultima().rfind("HECHO", 0), 0u) << r.texto;
    esperaJuego(donde.ruta(), archivos);

    std::vector<std::string> rutas = rutasDeContenidos();
    rutas.push_back("/descargas/version.json");
    rutas.push_back("/descargas/manifiestos/1.0.0.json");
    EXPECT_TRUE(registro200(0, rutas));
    const auto lineas = accesos(registro);
    EXPECT_TRUE(std::any_of(lineas.begin(), lineas.end(), [](const Acceso& a) {
        return a.ruta.rfind("/descargas/firmas/", 0) == 0 && a.estado == 200;
    })) << "the version document's signature";
}

} // namespace
