// Files of the game folder the release does not list: extras in the code folders and stale bundles
// of the content folders, found and removed without going through a link.

#include <set>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "installer/sobrantes.hpp"
#include "juego_de_prueba.hpp"
#include "registros/huella.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::escribir;
using brimharrow::prueba::leer;
namespace fs = std::filesystem;

namespace {

using brimharrow::prueba::JuegoDePrueba;

std::set<fs::path> comoConjunto(const std::vector<fs::path>& v) {
    return {v.begin(), v.end()};
}

TEST(Sobrantes, SoloEnLasCarpetasDeCodigoYNuncaElEjecutable) {
    JuegoDePrueba j;
    j.poner("Contents/MacOS/Brimharrow", "exe", /*listar=*/false);
    j.poner("Contents/PlugIns/lib.dylib", "p");
    j.poner("Contents/Resources/Data/Managed/A.dll", "a");
    j.poner("Contents/Resources/Other/x", "x", false);
    j.poner("Contents/Info.plist", "i", false);
    j.poner("Contents/PlugIns/Old.bundle/Contents/Info.plist", "o", false);
    j.poner("Contents/Frameworks/F.framework/F", "f", false);
    j.poner("Contents/Resources/Data/Managed/Viejo.dll", "v", false);
    j.poner("Contents/MacOS/otro", "o", false);
    fs::create_directories(j.en("Contents/PlugIns/Vacia"));

    EXPECT_EQ(
        comoConjunto(Sobrantes(j.carpeta, j.m.archivos).deCodigo()),
        (std::set<fs::path>{j.en("Contents/PlugIns/Old.bundle/Contents/Info.plist"),
                            j.en("Contents/Frameworks/F.framework/F"),
                            j.en("Contents/Resources/Data/Managed/Viejo.dll"), j.en("Contents/MacOS/otro")}));

    // Comparison with the manifest is exact text.
    j.m.archivos.push_back({"Contents/macos/otro", std::string(64, '0'), 1});
    EXPECT_EQ(Sobrantes(j.carpeta, j.m.archivos).deCodigo().size(), 4u);

    // Nothing there at all: nothing reported.
    JuegoDePrueba vacio;
    EXPECT_TRUE(Sobrantes(vacio.carpeta, vacio.m.archivos).deCodigo().empty());
}

constexpr const char* aa = "Contents/Resources/Data/StreamingAssets/aa/";

// 10 bundles listed in the release and on disk, plus `extra` unlisted ones on disk.
ListaArchivos bundles(JuegoDePrueba& j, int extra, bool catalogo) {
    ListaArchivos lista;
    for (int i = 0; i < 10; ++i)
        lista.push_back(j.poner(std::string(aa) + "OSX/b" + std::to_string(i) + ".bundle", "b"));
    for (int i = 0; i < extra; ++i)
        escribir(j.en(std::string(aa) + "OSX/viejo" + std::to_string(i) + ".bundle"), "v");
    if (catalogo) lista.push_back(j.poner(std::string(aa) + "catalog.json", "{}"));
    return lista;
}

TEST(BundlesSobrantes, SoloConCatalogoYSinMasDelDobleEnDisco) {
    struct Caso {
        int extra;
        bool catalogo;
        std::size_t obsoletos;
    } casos[] = {{15, true, 0}, {10, true, 10}, {1, true, 1}, {0, true, 0}, {3, false, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.extra);
        JuegoDePrueba j;
        const auto r = Sobrantes(j.carpeta, bundles(j, c.extra, c.catalogo)).bundles();
        EXPECT_EQ(r.size(), c.obsoletos);
        for (const auto& p : r)
            EXPECT_TRUE(p.filename().string().starts_with("viejo")) << p;
    }
}

TEST(BundlesSobrantes, NombresSinDistinguirMayusculasYSoloArchivosBundle) {
    JuegoDePrueba j;
    auto lista = bundles(j, 0, true);
    // The listed b0.bundle is on disk with other letter case: still the release's bundle.
    fs::rename(j.en(lista[0].ruta), j.en(std::string(aa) + "OSX/B0.bundle"));
    // Not bundles, or bundles outside the content folder: never looked at.
    escribir(j.en(std::string(aa) + "OSX/viejo.BUNDLE"), "x");
    escribir(j.en(std::string(aa) + "OSX/notas.txt"), "x");
    escribir(j.en("Contents/Resources/Data/otro.bundle"), "x");
    EXPECT_TRUE(Sobrantes(j.carpeta, lista).bundles().empty());

    escribir(j.en(std::string(aa) + "OSX/sub/viejo.bundle"), "x");
    EXPECT_EQ(Sobrantes(j.carpeta, lista).bundles(),
              std::vector<fs::path>{j.en(std::string(aa) + "OSX/sub/viejo.bundle")});

    // Without the content folder on disk, or without any bundle in the release: nothing.
    JuegoDePrueba vacio;
    EXPECT_TRUE(Sobrantes(vacio.carpeta, lista).bundles().empty());
    EXPECT_TRUE(Sobrantes(j.carpeta, ListaArchivos{lista.back()}).bundles().empty());
}

TEST(BorrarSobrantes, BorraLosExtrasSinSalirDeLaCarpetaPorEnlaces) {
    JuegoDePrueba d;
    escribir(d.en("Contents/PlugIns/lib.dylib"), "p");
    escribir(d.en("Contents/PlugIns/Viejo.bundle/Contents/Info.plist"), "v");
    escribir(d.en("Contents/Resources/Other/x"), "x");
    escribir(d.carpeta.ejecutable(), "exe");
    escribir(d.tmp / "fuera" / "importante", "no tocar");
    fs::create_directory_symlink(d.tmp / "fuera", d.en("Contents/PlugIns/enlace"));
    const Manifiesto m{"1", {{"Contents/PlugIns/lib.dylib", std::string(64, '0'), 1}}, std::nullopt};

    const Sobrantes sobrantes(d.carpeta, m.archivos);
    sobrantes.borrar(sobrantes.deCodigo());
    EXPECT_FALSE(fs::exists(d.en("Contents/PlugIns/Viejo.bundle/Contents/Info.plist")));
    EXPECT_TRUE(fs::exists(d.en("Contents/PlugIns/lib.dylib")));
    EXPECT_TRUE(fs::exists(d.en("Contents/Resources/Other/x")));
    EXPECT_TRUE(fs::exists(d.carpeta.ejecutable()));
    EXPECT_EQ(leer(d.tmp / "fuera" / "importante"), "no tocar");
}

} // namespace
