// Debian's Varnish as a CDN edge, with docs/cdn.vcl as its VCL, in front of a plain-http origin of the
// release tree, and console install runs going through it (BRIMHARROW_ESPEJOS): the edge fetches each
// content from the origin once, serves the second install of two from its cache, and answers an update
// by blocks with ranges.

#include <gtest/gtest.h>

#include <memory>

#include "apoyo/esperar.hpp"
#include "servicios/lanzador.hpp"
#include "servicios/release.hpp"
#include "servicios/varnish.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

struct CdnVarnish : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal tmp;
    // The tree as the publisher's host would serve it to the edge.
    ServidorPrueba origen{sitio.raiz()};
    std::unique_ptr<Varnish> borde;

    void SetUp() override {
        origen.iniciar();
        const std::string puerto = origen.url().substr(origen.url().rfind(':') + 1);
        borde = std::make_unique<Varnish>(
            tmp.ruta(), rellenar(leer(fs::path(BRIMHARROW_DOCS) / "cdn.vcl"),
                                 {{"ORIGEN_HOST", "127.0.0.1"}, {"ORIGEN_PUERTO", puerto}}));
    }
    Resultado instalarPorElBorde(const fs::path& donde) {
        return instalar(donde, {{{"BRIMHARROW_ESPEJOS", borde->url()}}, std::nullopt});
    }
};

TEST_F(CdnVarnish, LaSegundaInstalacionSaleDelBorde) {
    const Archivos archivos = juegoDeServicios("1.0.0");
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez == 1 ? "first install: the edge fetches" : "second install: the edge's own");
        CarpetaTemporal donde;
        const Resultado r = instalarPorElBorde(donde.ruta());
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

// An update by blocks through the edge: Varnish fetches the new content whole from the origin and
// answers each of the update's ranges as a range (a 200, or a range other than asked for, would set the
// edge aside and send the release server the work); what it sends the launcher is the changed blocks.
TEST_F(CdnVarnish, UnaActualizacionPorBloquesTomaSusRangosDelBorde) {
    const GrandeCambiado g;
    sitio.publicar("1.0.0", g.uno);
    CarpetaTemporal donde;
    ASSERT_EQ(instalarPorElBorde(donde.ruta()).salida, 0);
    const Manifiesto man = sitio.publicar("2.0.0", g.dos);
    const std::string contenido = GrandeCambiado::contenido(man);
    ASSERT_TRUE(man.indices.count(sha256(g.dos.at(GrandeCambiado::ruta))))
        << "published with its block index";

    const std::int64_t enviados = borde->contador("MAIN.s_resp_bodybytes");
    const Resultado r = instalarPorElBorde(donde.ruta());
    EXPECT_EQ(r.salida, 0) << r.texto;
    EXPECT_EQ(r.ultima().rfind("HECHO", 0), 0u) << r.texto;
    esperaJuego(donde.ruta(), g.dos);
    // Varnish adds a connection's figures to its counters as the connection ends.
    std::int64_t traidos = 0;
    EXPECT_TRUE(esperarHasta([&] {
        traidos = borde->contador("MAIN.s_resp_bodybytes") - enviados;
        return traidos >= 100'000;
    })) << traidos;
    EXPECT_LT(traidos, static_cast<std::int64_t>(GrandeCambiado::tamano) / 4)
        << "the changed blocks, not the file";
    EXPECT_EQ(origen.peticiones(contenido + ".bloques"), 1);
    EXPECT_EQ(origen.peticiones(contenido), 1) << "the edge fetched it once, whole";
    EXPECT_EQ(sitio.http().peticiones(contenido), 0);
    EXPECT_EQ(sitio.http().peticiones(contenido + ".bloques"), 0);
}

} // namespace
