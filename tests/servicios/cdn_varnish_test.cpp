// Debian's Varnish as a CDN edge, with docs/cdn.vcl as its VCL, in front of a plain-http origin of the
// release tree, and console install runs going through it (BRIMHARROW_ESPEJOS): the edge fetches each
// content from the origin once, and serves the second install of two from its cache.

#include <gtest/gtest.h>

#include "servicios/lanzador.hpp"
#include "servicios/release.hpp"
#include "servicios/varnish.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

TEST(CdnVarnish, LaSegundaInstalacionSaleDelBorde) {
    Sitio sitio;
    CarpetaTemporal tmp;
    const Archivos archivos = juegoDeServicios("1.0.0");
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    ServidorPrueba origen(sitio.raiz());
    origen.iniciar();
    const std::string puerto = origen.url().substr(origen.url().rfind(':') + 1);
    const Varnish borde(tmp.ruta(), rellenar(leer(fs::path(BRIMHARROW_DOCS) / "cdn.vcl"),
                                             {{"ORIGEN_HOST", "127.0.0.1"}, {"ORIGEN_PUERTO", puerto}}));

    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez == 1 ? "first install: the edge fetches" : "second install: the edge's own");
        CarpetaTemporal donde;
        const Resultado r = instalar(donde.ruta(), {{{"BRIMHARROW_ESPEJOS", borde.url()}}, std::nullopt});
        EXPECT_EQ(r.salida, 0) << r.texto;
        EXPECT_EQ(r.ultima().rfind("HECHO", 0), 0u) << r.texto;
        esperaJuego(donde.ruta(), archivos);
        for (const auto& [ruta, tamano] : contenidos(man)) {
            SCOPED_TRACE(ruta);
            EXPECT_EQ(origen.peticiones(ruta), 1) << "the origin was asked once, by the first install";
            EXPECT_EQ(origen.bytesServidos(ruta), tamano);
            EXPECT_EQ(sitio.http().peticiones(ruta), 0);
        }
    }
}

} // namespace
