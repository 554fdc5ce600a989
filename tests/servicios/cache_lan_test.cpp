// Debian's nginx as a LAN cache, configured as docs/cache-lan.nginx.conf says, in front of a plain-http
// origin of the release tree, and console install runs going through it (BRIMHARROW_ESPEJOS): the
// second install of two into fresh folders is served from what the cache kept, and the origin sends
// each content's bytes once; an update by blocks gets its ranges from the cache's slices.

#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"
#include "servicios/lanzador.hpp"
#include "servicios/nginx.hpp"
#include "servicios/release.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

struct CacheLan : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal tmp;
    // The tree as a CDN or the publisher's host would serve it to the cache.
    ServidorPrueba origen{sitio.raiz()};
    const fs::path registro = tmp / "nginx/acceso.log";
    std::unique_ptr<Nginx> cache;

    void SetUp() override {
        origen.iniciar();
        cache = std::make_unique<Nginx>(tmp / "nginx", 1, [&](const std::vector<int>& p) {
            return rellenar(leer(fs::path(BRIMHARROW_DOCS) / "cache-lan.nginx.conf"),
                            {{"ESCUCHA", "127.0.0.1:" + std::to_string(p[0])},
                             {"ORIGEN", origen.url()},
                             {"CACHE", (tmp / "nginx/cache").string()},
                             {"REGISTRO", registro.string()}});
        });
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "nginx's error log:\n" << leer(tmp / "nginx/error.log");
    }
    Resultado instalarPorLaCache(const fs::path& donde) {
        return instalar(donde, {{{"BRIMHARROW_ESPEJOS", cache->url()}}, std::nullopt});
    }
    // The cache's log lines for `ruta` once there are at least `n` (a line is written just after its
    // answer went out, so it may come a moment after the run ended).
    std::vector<Acceso> lineasDe(const std::string& ruta, std::size_t n) const {
        std::vector<Acceso> r;
        esperarHasta([&] {
            r.clear();
            for (const auto& a : accesos(registro))
                if (a.ruta == ruta) r.push_back(a);
            return r.size() >= n;
        });
        return r;
    }
};

TEST_F(CacheLan, LaSegundaInstalacionSaleDeLaCache) {
    const Archivos archivos = juegoDeServicios("1.0.0");
    const Manifiesto man = sitio.publicar("1.0.0", archivos);
    for (std::size_t vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez == 1 ? "first install: the cache fetches" : "second install: the cache's own");
        CarpetaTemporal donde;
        const Resultado r = instalarPorLaCache(donde.ruta());
        EXPECT_EQ(r.salida, 0) << r.texto;
        EXPECT_EQ(r.ultima().rfind("HECHO", 0), 0u) << r.texto;
        esperaJuego(donde.ruta(), archivos);
        for (const auto& [ruta, tamano] : contenidos(man)) {
            SCOPED_TRACE(ruta);
            const auto lineas = lineasDe(ruta, vez);
            ASSERT_EQ(lineas.size(), vez) << "one request of each install";
            EXPECT_EQ(lineas.back().estado, 200);
            EXPECT_EQ(lineas.back().bytes, tamano);
            EXPECT_EQ(lineas.back().cache, vez == 1 ? "MISS" : "HIT");
            EXPECT_EQ(origen.bytesServidos(ruta), tamano) << "the origin sent its bytes once";
            EXPECT_EQ(sitio.http().peticiones(ruta), 0);
        }
    }
}

// 1.0.0 installed through the cache, then 2.0.0, whose large file changed in a few places: the update
// fetches the new content's index and the changed blocks with range requests, which the cache answers
// from its slices; the origin sends only the slices those ranges touch, and the release server nothing.
TEST_F(CacheLan, UnaActualizacionPorBloquesTomaSusRangosDeLaCache) {
    const GrandeCambiado g;
    sitio.publicar("1.0.0", g.uno);
    CarpetaTemporal donde;
    ASSERT_EQ(instalarPorLaCache(donde.ruta()).salida, 0);
    const Manifiesto man = sitio.publicar("2.0.0", g.dos);
    const std::string contenido = GrandeCambiado::contenido(man);
    ASSERT_TRUE(man.indices.count(sha256(g.dos.at(GrandeCambiado::ruta))))
        << "published with its block index";

    const Resultado r = instalarPorLaCache(donde.ruta());
    EXPECT_EQ(r.salida, 0) << r.texto;
    EXPECT_EQ(r.ultima().rfind("HECHO", 0), 0u) << r.texto;
    esperaJuego(donde.ruta(), g.dos);
    EXPECT_EQ(sitio.http().peticiones(contenido), 0);
    EXPECT_EQ(sitio.http().peticiones(contenido + ".bloques"), 0);
    EXPECT_EQ(lineasDe(contenido + ".bloques", 1).size(), 1u);

    const auto rangos = lineasDe(contenido, 1);
    std::int64_t traidos = 0;
    for (const auto& a : rangos) {
        EXPECT_EQ(a.estado, 206) << "a range, answered as one";
        traidos += a.bytes;
    }
    EXPECT_GE(traidos, 100'000);
    EXPECT_LT(traidos, static_cast<std::int64_t>(GrandeCambiado::tamano) / 4)
        << "the changed blocks, not the file";
    // Two changes, each within one or two slices of 1 MiB.
    EXPECT_GT(origen.bytesServidos(contenido), 0);
    EXPECT_LE(origen.bytesServidos(contenido), 4 * 1024 * 1024);
}

} // namespace
