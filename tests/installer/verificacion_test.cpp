#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::escribir;
using brimharrow::prueba::leer;
using brimharrow::prueba::sinRed;
namespace fs = std::filesystem;

namespace {

void ponerMtime(const fs::path& archivo, time_t segundos, long nanos) {
    timespec t[2] = {{segundos, nanos}, {segundos, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, archivo.c_str(), t, 0), 0);
}

timespec mtimeDe(const fs::path& archivo) {
    struct stat s {};
    EXPECT_EQ(::stat(archivo.c_str(), &s), 0);
    return s.st_mtim;
}

// A game folder with files written by the test and a manifest describing them.
struct JuegoDePrueba {
    CarpetaTemporal tmp;
    std::shared_ptr<Instalador> inst =
        Instalador::crear(tmp.ruta(), sinRed(), brimharrow::Juego::brimharrow());
    Manifiesto m{"1.0", {}, std::nullopt};

    fs::path en(std::string_view ruta) const { return inst->app() / ruta; }
    ArchivoMan poner(const std::string& ruta, const std::string& contenido, bool listar = true) {
        escribir(en(ruta), contenido);
        ArchivoMan a{ruta, huellaArchivo(en(ruta)), static_cast<std::int64_t>(contenido.size())};
        if (listar) m.archivos.push_back(a);
        return a;
    }
    void ejecutable() {
        poner("Contents/MacOS/Brimharrow", "#!/bin/sh\n");
        fs::permissions(en("Contents/MacOS/Brimharrow"), static_cast<fs::perms>(0755));
    }
    Huellas huellas() const { return decodificar<Huellas>(leer(inst->estado("huellas.json"))).value(); }
};

std::set<fs::path> comoConjunto(const std::vector<fs::path>& v) {
    return {v.begin(), v.end()};
}

TEST(ComprobarArchivo, CacheConfiaEnTamanoYFechaHastaQueSeReescribe) {
    JuegoDePrueba j;
    const ArchivoMan a = j.poner("Contents/Resources/a.dat", "contenido bueno");
    const fs::path ruta = j.en(a.ruta);
    j.inst->guardarHuellas(j.m);
    const Huellas cache = j.huellas();
    const timespec original = mtimeDe(ruta);

    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, cache, j.inst), std::nullopt);

    // Same size, other content, old time restored: the cache cannot tell; only a repair (no cache) can.
    escribir(ruta, "contenido malo!");
    ponerMtime(ruta, original.tv_sec, original.tv_nsec);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, cache, j.inst), std::nullopt);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, {}, j.inst), a);

    // A touched file is no longer vouched for by the cache: it is hashed, so bad content shows...
    ponerMtime(ruta, original.tv_sec + 5, original.tv_nsec);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, cache, j.inst), a);
    // ...and good content passes on its digest.
    escribir(ruta, "contenido bueno");
    ponerMtime(ruta, original.tv_sec + 5, original.tv_nsec);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, cache, j.inst), std::nullopt);

    // Trusted again only once the cache is rewritten after a good run.
    j.inst->guardarHuellas(j.m);
    const Huellas nueva = j.huellas();
    escribir(ruta, "contenido malo!");
    ponerMtime(ruta, original.tv_sec + 5, original.tv_nsec);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, nueva, j.inst), std::nullopt);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, cache, j.inst), a);
}

TEST(ComprobarArchivo, ToleranciaDeFechaEstrictamenteMenorQueUnMilisegundo) {
    // Observed times and cached values chosen so the double difference is exact: 0.002 - 0.001 and
    // 0.001 - 0 are both exactly the double 0.001.
    struct Caso {
        time_t s;
        long ns;
        double m;
        bool confiado;
    } casos[] = {
        {0, 0, 0.0009, true},
        {0, 0, 0.001, false},
        {0, 2'000'000, 0.001, false},
        {0, 2'000'000, 0.0011, true},
        {1'700'000'000, 500'000'000, 1'700'000'000.5009, true},
        {1'700'000'000, 500'000'000, 1'700'000'001.5, false},
    };
    JuegoDePrueba j;
    // The cache holds the right digest while the disk holds other bytes of the same size, so
    // "intact" can only come from the cache.
    const ArchivoMan a = j.poner("Contents/Resources/b.dat", "AAAA");
    escribir(j.en(a.ruta), "BBBB");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.m);
        ponerMtime(j.en(a.ruta), c.s, c.ns);
        const Huellas cache{{a.ruta, Visto{a.tamano, c.m, a.sha256}}};
        EXPECT_EQ(comprobarArchivo(j.inst->app(), a, cache, j.inst) == std::nullopt, c.confiado);
    }
}

TEST(ComprobarArchivo, CacheSoloValeConMismaHuellaYTamano) {
    JuegoDePrueba j;
    const ArchivoMan a = j.poner("Contents/Resources/c.dat", "1234");
    escribir(j.en(a.ruta), "5678");
    const double m = estadoArchivo(j.en(a.ruta))->mtime;
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, {{a.ruta, Visto{a.tamano, m, "otra"}}}, j.inst), a);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, {{a.ruta, Visto{a.tamano + 1, m, a.sha256}}}, j.inst), a);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), a, {{"otra/ruta", Visto{a.tamano, m, a.sha256}}}, j.inst), a);
}

// A file unchanged since the cache saw it hold other content (an update that kept its size) is
// taken as changed without reading it: here the cache's word wins even over content that would match.
TEST(ComprobarArchivo, LaCacheQueDiceOtroContenidoBastaSinLeerlo) {
    JuegoDePrueba j;
    const ArchivoMan a = j.poner("Contents/Resources/d.dat", "1234");
    const double m = estadoArchivo(j.en(a.ruta))->mtime;
    EXPECT_EQ(
        comprobarArchivo(j.inst->app(), a, {{a.ruta, Visto{a.tamano, m, std::string(64, 'e')}}}, j.inst), a);
    EXPECT_EQ(
        comprobarArchivo(j.inst->app(), a, {{a.ruta, Visto{a.tamano, m + 5, std::string(64, 'e')}}}, j.inst),
        std::nullopt)
        << "touched since: hashed, and it matches";
}

TEST(ComprobarArchivo, LoQueNoSePuedeVerificarSeDescargaYSoloLoIntactoCuenta) {
    JuegoDePrueba j;
    const ArchivoMan bueno = j.poner("Contents/Resources/bueno", "12345");
    ArchivoMan mayusculas = j.poner("Contents/Resources/mayus", "abc");
    std::string mayus = mayusculas.sha256.texto();
    std::transform(mayus.begin(), mayus.end(), mayus.begin(), ::toupper);
    mayusculas.sha256 = mayus;
    const ArchivoMan falta{"Contents/Resources/falta", bueno.sha256, 5};
    const ArchivoMan corto{bueno.ruta, bueno.sha256, 4};
    fs::create_directories(j.en("Contents/Resources/carpeta"));
    const ArchivoMan carpeta{"Contents/Resources/carpeta", bueno.sha256,
                             estadoArchivo(j.en("Contents/Resources/carpeta"))->tamano};

    for (const auto& a : {mayusculas, falta, corto, carpeta}) {
        SCOPED_TRACE(a.ruta);
        EXPECT_EQ(comprobarArchivo(j.inst->app(), a, {}, j.inst), a);
    }
    EXPECT_EQ(j.inst->hechoActual(), 0);
    EXPECT_EQ(j.inst->archivosActuales(), 0);

    EXPECT_EQ(comprobarArchivo(j.inst->app(), bueno, {}, j.inst), std::nullopt);
    EXPECT_EQ(comprobarArchivo(j.inst->app(), bueno, {}, j.inst), std::nullopt);
    EXPECT_EQ(j.inst->hechoActual(), 10);
    EXPECT_EQ(j.inst->archivosActuales(), 2);

    // With the installer gone an intact file is still reported intact.
    const fs::path app = j.inst->app();
    std::weak_ptr<Instalador> ido;
    { ido = Instalador::crear(j.tmp.ruta(), sinRed(), Juego::brimharrow()); }
    EXPECT_EQ(comprobarArchivo(app, bueno, {}, ido), std::nullopt);
}

TEST(ComprobarArchivo, UnaParadaDuranteLaHuellaEsCancelacion) {
    JuegoDePrueba j;
    const ArchivoMan a = j.poner("Contents/Resources/d.dat", "datos");
    std::stop_source parada;
    parada.request_stop();
    EXPECT_THROW(comprobarArchivo(j.inst->app(), a, {}, j.inst, parada.get_token()), Cancelado);
    // Nothing to hash (wrong size, or trusted by the cache): no cancellation.
    EXPECT_EQ(
        comprobarArchivo(j.inst->app(), ArchivoMan{a.ruta, a.sha256, 1}, {}, j.inst, parada.get_token()),
        (ArchivoMan{a.ruta, a.sha256, 1}));
    EXPECT_EQ(j.inst->hechoActual(), 0);
}

TEST(GuardarHuellas, RegistraLoQueHayEnDiscoConLaHuellaDelManifiesto) {
    JuegoDePrueba j;
    const ArchivoMan a = j.poner("Contents/Resources/a", "uno");
    ponerMtime(j.en(a.ruta), 1'700'000'000, 250'000'000);
    j.m.archivos.push_back({"Contents/Resources/no-esta", std::string(64, '0'), 3});
    j.m.archivos.push_back({a.ruta, std::string(64, 'f'), 99}); // listed twice: the last entry wins

    j.inst->guardarHuellas(j.m);
    const Huellas h = j.huellas();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h.at(a.ruta).t, 3);
    EXPECT_DOUBLE_EQ(h.at(a.ruta).m, 1'700'000'000.25);
    EXPECT_EQ(h.at(a.ruta).h, std::string(64, 'f'));

    // No leftover temporary files beside the cache.
    int archivos = 0;
    for (const auto& e : fs::directory_iterator(j.tmp.ruta()))
        archivos += e.is_regular_file();
    EXPECT_EQ(archivos, 1);
}

TEST(GuardarHuellas, UnFalloAlEscribirSeIgnora) {
    JuegoDePrueba j;
    j.poner("Contents/Resources/a", "uno");
    fs::create_directories(j.inst->estado("huellas.json") / "ocupado");
    EXPECT_NO_THROW(j.inst->guardarHuellas(j.m));
    EXPECT_TRUE(fs::is_directory(j.inst->estado("huellas.json")));
}

TEST(ComprobacionRapida, SoloUnaInstalacionPerfectaConCachePasa) {
    JuegoDePrueba j;
    j.ejecutable();
    const ArchivoMan datos = j.poner("Contents/Resources/Data/level1", "nivel");
    j.poner("Contents/PlugIns/lib.dylib", "plugin");
    j.poner("Contents/Resources/Data/StreamingAssets/aa/catalog.json", "{}");
    j.poner("Contents/Resources/Data/StreamingAssets/aa/OSX/a.bundle", "a");

    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "sin huellas.json";
    escribir(j.inst->estado("huellas.json"), "{}");
    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "huellas vacías";

    j.inst->guardarHuellas(j.m);
    EXPECT_TRUE(j.inst->comprobacionRapida(j.m));

    // Each of these breaks it on its own, and undoing it restores the pass.
    const fs::path exe = j.en("Contents/MacOS/Brimharrow");
    fs::permissions(exe, static_cast<fs::perms>(0644));
    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "ejecutable sin permiso";
    fs::permissions(exe, static_cast<fs::perms>(0755));

    escribir(j.en("Contents/PlugIns/Extra.bundle/Contents/Info.plist"), "x");
    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "sobrante en PlugIns";
    fs::remove_all(j.en("Contents/PlugIns/Extra.bundle"));
    EXPECT_TRUE(j.inst->comprobacionRapida(j.m));

    escribir(j.en("Contents/Resources/Data/StreamingAssets/aa/OSX/viejo.bundle"), "v");
    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "bundle obsoleto";
    fs::remove(j.en("Contents/Resources/Data/StreamingAssets/aa/OSX/viejo.bundle"));

    const timespec t = mtimeDe(j.en(datos.ruta));
    ponerMtime(j.en(datos.ruta), t.tv_sec + 1, t.tv_nsec);
    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "fecha cambiada";
    ponerMtime(j.en(datos.ruta), t.tv_sec, t.tv_nsec);
    EXPECT_TRUE(j.inst->comprobacionRapida(j.m));

    Manifiesto otro = j.m;
    otro.archivos.push_back({"Contents/Resources/nuevo", std::string(64, 'a'), 1});
    EXPECT_FALSE(j.inst->comprobacionRapida(otro)) << "archivo sin entrada en la cache";
    otro = j.m;
    otro.archivos[1].sha256 = std::string(64, 'b');
    EXPECT_FALSE(j.inst->comprobacionRapida(otro)) << "otra huella";

    escribir(j.inst->estado("huellas.json"), "{\"x\":{\"t\":1}}");
    EXPECT_FALSE(j.inst->comprobacionRapida(j.m)) << "cache ilegible";
}

// A game folder, bundle or data folder that is a link leads to files that are not the game's own,
// however intact they look: the quick check does not vouch for them, and the settings are not
// written through the link.
TEST(ComprobacionRapida, UnEnlaceEnElCaminoNoPasa) {
    for (const char* enlace : {"Juego", "Juego/Brimharrow.app", "Juego/Brimharrow.app/Contents/Resources"}) {
        SCOPED_TRACE(enlace);
        JuegoDePrueba j;
        j.ejecutable();
        j.poner("Contents/Resources/Data/level1", "nivel");
        j.inst->ajustarJuego("es");
        j.inst->guardarHuellas(j.m);
        ASSERT_TRUE(j.inst->comprobacionRapida(j.m));

        CarpetaTemporal fuera;
        const fs::path real = j.inst->carpeta() / enlace;
        fs::rename(real, fuera / "movida");
        fs::create_directory_symlink(fuera / "movida", real);
        EXPECT_FALSE(j.inst->comprobacionRapida(j.m));
    }
    JuegoDePrueba j;
    j.ejecutable();
    j.inst->ajustarJuego("es");
    CarpetaTemporal fuera;
    const fs::path juego = j.inst->carpeta() / "Juego";
    fs::rename(juego, fuera / "movida");
    fs::create_directory_symlink(fuera / "movida", juego);
    const std::string antes = leer(fuera / "movida/Option.ini");
    EXPECT_THROW(j.inst->ajustarJuego("en"), Fallo);
    EXPECT_EQ(leer(fuera / "movida/Option.ini"), antes);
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
        comoConjunto(j.inst->sobrantes(j.m)),
        (std::set<fs::path>{j.en("Contents/PlugIns/Old.bundle/Contents/Info.plist"),
                            j.en("Contents/Frameworks/F.framework/F"),
                            j.en("Contents/Resources/Data/Managed/Viejo.dll"), j.en("Contents/MacOS/otro")}));

    // Comparison with the manifest is exact text.
    j.m.archivos.push_back({"Contents/macos/otro", std::string(64, '0'), 1});
    EXPECT_EQ(j.inst->sobrantes(j.m).size(), 4u);

    // Nothing there at all: nothing reported.
    JuegoDePrueba vacio;
    EXPECT_TRUE(vacio.inst->sobrantes(vacio.m).empty());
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
        const auto r = bundlesSobrantes(bundles(j, c.extra, c.catalogo), j.inst->app());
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
    EXPECT_TRUE(bundlesSobrantes(lista, j.inst->app()).empty());

    escribir(j.en(std::string(aa) + "OSX/sub/viejo.bundle"), "x");
    EXPECT_EQ(bundlesSobrantes(lista, j.inst->app()),
              std::vector<fs::path>{j.en(std::string(aa) + "OSX/sub/viejo.bundle")});

    // Without the content folder on disk, or without any bundle in the release: nothing.
    JuegoDePrueba vacio;
    EXPECT_TRUE(bundlesSobrantes(lista, vacio.inst->app()).empty());
    EXPECT_TRUE(bundlesSobrantes(ListaArchivos{lista.back()}, j.inst->app()).empty());
}

} // namespace
