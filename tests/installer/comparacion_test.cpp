// The comparison of the release's list with the files on disk: what the fingerprint cache vouches
// for, what must be hashed, the cache written back, and the quick check.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "fallos/fallo.hpp"
#include "installer/comparacion.hpp"
#include "installer/corrida.hpp"
#include "juego_de_prueba.hpp"
#include "registros/huella.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::escribir;
using brimharrow::prueba::leer;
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

// The game folder, and what the comparisons below find in place.
struct JuegoComparado : prueba::JuegoDePrueba {
    Corrida corrida;

    void ejecutable() {
        poner("Contents/MacOS/Brimharrow", "#!/bin/sh\n");
        fs::permissions(en("Contents/MacOS/Brimharrow"), static_cast<fs::perms>(0755));
    }
    Huellas huellas() const { return decodificar<Huellas>(leer(carpeta.estado("huellas.json"))).value(); }
    void guardarHuellas() { Comparacion(carpeta, m.archivos).guardarHuellas(); }
    bool rapida(const Manifiesto& man) const { return Comparacion(carpeta, man.archivos).rapida(); }
    bool rapida() const { return rapida(m); }
    // Whether the comparison of `a` alone with what is on disk, by the cache `cache`, wants it fetched.
    bool falta(const ArchivoMan& a, const Huellas& cache, std::stop_token parar = {}) {
        const ListaArchivos lista{a};
        return !Comparacion(carpeta, lista).faltan(cache, {}, corrida, parar).empty();
    }
};

TEST(ComprobarArchivo, CacheConfiaEnTamanoYFechaHastaQueSeReescribe) {
    JuegoComparado j;
    const ArchivoMan a = j.poner("Contents/Resources/a.dat", "contenido bueno");
    const fs::path ruta = j.en(a.ruta);
    j.guardarHuellas();
    const Huellas cache = j.huellas();
    const timespec original = mtimeDe(ruta);

    EXPECT_FALSE(j.falta(a, cache));

    // Same size, other content, old time restored: the cache cannot tell; only a repair (no cache) can.
    escribir(ruta, "contenido malo!");
    ponerMtime(ruta, original.tv_sec, original.tv_nsec);
    EXPECT_FALSE(j.falta(a, cache));
    EXPECT_TRUE(j.falta(a, {}));

    // A touched file is no longer vouched for by the cache: it is hashed, so bad content shows...
    ponerMtime(ruta, original.tv_sec + 5, original.tv_nsec);
    EXPECT_TRUE(j.falta(a, cache));
    // ...and good content passes on its digest.
    escribir(ruta, "contenido bueno");
    ponerMtime(ruta, original.tv_sec + 5, original.tv_nsec);
    EXPECT_FALSE(j.falta(a, cache));

    // Trusted again only once the cache is rewritten after a good run.
    j.guardarHuellas();
    const Huellas nueva = j.huellas();
    escribir(ruta, "contenido malo!");
    ponerMtime(ruta, original.tv_sec + 5, original.tv_nsec);
    EXPECT_FALSE(j.falta(a, nueva));
    EXPECT_TRUE(j.falta(a, cache));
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
    JuegoComparado j;
    // The cache holds the right digest while the disk holds other bytes of the same size, so
    // "intact" can only come from the cache.
    const ArchivoMan a = j.poner("Contents/Resources/b.dat", "AAAA");
    escribir(j.en(a.ruta), "BBBB");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.m);
        ponerMtime(j.en(a.ruta), c.s, c.ns);
        const Huellas cache{{a.ruta, Visto{a.tamano, c.m, a.sha256}}};
        EXPECT_EQ(!j.falta(a, cache), c.confiado);
    }
}

TEST(ComprobarArchivo, CacheSoloValeConMismaHuellaYTamano) {
    JuegoComparado j;
    const ArchivoMan a = j.poner("Contents/Resources/c.dat", "1234");
    escribir(j.en(a.ruta), "5678");
    const double m = estadoArchivo(j.en(a.ruta))->mtime;
    EXPECT_TRUE(j.falta(a, {{a.ruta, Visto{a.tamano, m, "otra"}}}));
    EXPECT_TRUE(j.falta(a, {{a.ruta, Visto{a.tamano + 1, m, a.sha256}}}));
    EXPECT_TRUE(j.falta(a, {{"otra/ruta", Visto{a.tamano, m, a.sha256}}}));
}

// A file unchanged since the cache saw it hold other content (an update that kept its size) is
// taken as changed without reading it: here the cache's word wins even over content that would match.
TEST(ComprobarArchivo, LaCacheQueDiceOtroContenidoBastaSinLeerlo) {
    JuegoComparado j;
    const ArchivoMan a = j.poner("Contents/Resources/d.dat", "1234");
    const double m = estadoArchivo(j.en(a.ruta))->mtime;
    EXPECT_TRUE(j.falta(a, {{a.ruta, Visto{a.tamano, m, std::string(64, 'e')}}}));
    EXPECT_FALSE(j.falta(a, {{a.ruta, Visto{a.tamano, m + 5, std::string(64, 'e')}}}))
        << "touched since: hashed, and it matches";
}

TEST(ComprobarArchivo, LoQueNoSePuedeVerificarSeDescargaYSoloLoIntactoCuenta) {
    JuegoComparado j;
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
        EXPECT_TRUE(j.falta(a, {}));
    }
    EXPECT_EQ(j.corrida.hecho(), 0);
    EXPECT_EQ(j.corrida.archivos(), 0);

    EXPECT_FALSE(j.falta(bueno, {}));
    EXPECT_FALSE(j.falta(bueno, {}));
    EXPECT_EQ(j.corrida.hecho(), 10);
    EXPECT_EQ(j.corrida.archivos(), 2);

    // An intact file is reported intact whatever run counts it, and counts in that one alone.
    Corrida otra;
    EXPECT_TRUE(Comparacion(j.carpeta, ListaArchivos{bueno}).faltan({}, {}, otra).empty());
    EXPECT_EQ(otra.hecho(), 5);
    EXPECT_EQ(j.corrida.hecho(), 10);
}

TEST(ComprobarArchivo, UnaParadaDuranteLaHuellaEsCancelacion) {
    JuegoComparado j;
    const ArchivoMan a = j.poner("Contents/Resources/d.dat", "datos");
    std::stop_source parada;
    parada.request_stop();
    EXPECT_THROW(contenidoCorrecto(j.carpeta.app(), a, parada.get_token()), Cancelado);
    // A comparison told to stop stops, and counts nothing.
    EXPECT_THROW(j.falta(a, {}, parada.get_token()), Cancelado);
    EXPECT_EQ(j.corrida.hecho(), 0);
    // Nothing to hash (wrong size, or trusted by the cache): judged without reading, so no stop can
    // come in the way.
    EXPECT_EQ(juzgar(ArchivoMan{a.ruta, a.sha256, 1}, estadoArchivo(j.en(a.ruta)), std::nullopt),
              Juicio::falta);
    const Huellas cache{{a.ruta, Visto{a.tamano, estadoArchivo(j.en(a.ruta))->mtime, a.sha256}}};
    EXPECT_EQ(juzgar(a, estadoArchivo(j.en(a.ruta)), cache.buscar(a.ruta)), Juicio::intacto);
}

TEST(GuardarHuellas, RegistraLoQueHayEnDiscoConLaHuellaDelManifiesto) {
    JuegoComparado j;
    const ArchivoMan a = j.poner("Contents/Resources/a", "uno");
    ponerMtime(j.en(a.ruta), 1'700'000'000, 250'000'000);
    j.m.archivos.push_back({"Contents/Resources/no-esta", std::string(64, '0'), 3});
    j.m.archivos.push_back({a.ruta, std::string(64, 'f'), 99}); // listed twice: the last entry wins

    j.guardarHuellas();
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
    JuegoComparado j;
    j.poner("Contents/Resources/a", "uno");
    fs::create_directories(j.carpeta.estado("huellas.json") / "ocupado");
    EXPECT_NO_THROW(j.guardarHuellas());
    EXPECT_TRUE(fs::is_directory(j.carpeta.estado("huellas.json")));
}

TEST(ComprobacionRapida, SoloUnaInstalacionPerfectaConCachePasa) {
    JuegoComparado j;
    j.ejecutable();
    const ArchivoMan datos = j.poner("Contents/Resources/Data/level1", "nivel");
    j.poner("Contents/PlugIns/lib.dylib", "plugin");
    j.poner("Contents/Resources/Data/StreamingAssets/aa/catalog.json", "{}");
    j.poner("Contents/Resources/Data/StreamingAssets/aa/OSX/a.bundle", "a");

    EXPECT_FALSE(j.rapida()) << "sin huellas.json";
    escribir(j.carpeta.estado("huellas.json"), "{}");
    EXPECT_FALSE(j.rapida()) << "huellas vacías";

    j.guardarHuellas();
    EXPECT_TRUE(j.rapida());

    // Each of these breaks it on its own, and undoing it restores the pass.
    const fs::path exe = j.en("Contents/MacOS/Brimharrow");
    fs::permissions(exe, static_cast<fs::perms>(0644));
    EXPECT_FALSE(j.rapida()) << "ejecutable sin permiso";
    fs::permissions(exe, static_cast<fs::perms>(0755));

    escribir(j.en("Contents/PlugIns/Extra.bundle/Contents/Info.plist"), "x");
    EXPECT_FALSE(j.rapida()) << "sobrante en PlugIns";
    fs::remove_all(j.en("Contents/PlugIns/Extra.bundle"));
    EXPECT_TRUE(j.rapida());

    escribir(j.en("Contents/Resources/Data/StreamingAssets/aa/OSX/viejo.bundle"), "v");
    EXPECT_FALSE(j.rapida()) << "bundle obsoleto";
    fs::remove(j.en("Contents/Resources/Data/StreamingAssets/aa/OSX/viejo.bundle"));

    const timespec t = mtimeDe(j.en(datos.ruta));
    ponerMtime(j.en(datos.ruta), t.tv_sec + 1, t.tv_nsec);
    EXPECT_FALSE(j.rapida()) << "fecha cambiada";
    ponerMtime(j.en(datos.ruta), t.tv_sec, t.tv_nsec);
    EXPECT_TRUE(j.rapida());

    Manifiesto otro = j.m;
    otro.archivos.push_back({"Contents/Resources/nuevo", std::string(64, 'a'), 1});
    EXPECT_FALSE(j.rapida(otro)) << "archivo sin entrada en la cache";
    otro = j.m;
    otro.archivos[1].sha256 = std::string(64, 'b');
    EXPECT_FALSE(j.rapida(otro)) << "otra huella";

    escribir(j.carpeta.estado("huellas.json"), "{\"x\":{\"t\":1}}");
    EXPECT_FALSE(j.rapida()) << "cache ilegible";
}

// A game folder, bundle or data folder that is a link leads to files that are not the game's own,
// however intact they look: the quick check does not vouch for them, and the settings are not
// written through the link.
TEST(ComprobacionRapida, UnEnlaceEnElCaminoNoPasa) {
    for (const char* enlace : {"Juego", "Juego/Brimharrow.app", "Juego/Brimharrow.app/Contents/Resources"}) {
        SCOPED_TRACE(enlace);
        JuegoComparado j;
        j.ejecutable();
        j.poner("Contents/Resources/Data/level1", "nivel");
        j.carpeta.ajustarJuego("es");
        j.guardarHuellas();
        ASSERT_TRUE(j.rapida());

        CarpetaTemporal fuera;
        const fs::path real = j.carpeta.ruta() / enlace;
        fs::rename(real, fuera / "movida");
        fs::create_directory_symlink(fuera / "movida", real);
        EXPECT_FALSE(j.rapida());
    }
    JuegoComparado j;
    j.ejecutable();
    j.carpeta.ajustarJuego("es");
    CarpetaTemporal fuera;
    const fs::path juego = j.carpeta.ruta() / "Juego";
    fs::rename(juego, fuera / "movida");
    fs::create_directory_symlink(fuera / "movida", juego);
    const std::string antes = leer(fuera / "movida/Option.ini");
    EXPECT_THROW(j.carpeta.ajustarJuego("en"), Fallo);
    EXPECT_EQ(leer(fuera / "movida/Option.ini"), antes);
}

} // namespace
