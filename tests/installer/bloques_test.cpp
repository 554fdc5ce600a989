// Block updates: an update of a large file fetches only the blocks its old version lacks, and falls
// back to the whole file whenever the index, the server or the result is not what it should be.

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"
#include "registros/indice_bloques.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

const std::string kGrande = "Contents/Resources/Data/recursos.assets";
constexpr std::size_t kTamano = 6'000'000;

Archivos juego(const std::string& version, const std::string& grande) {
    return {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 3000)},
            {"Contents/Info.plist", infoPlist(version)},
            {"Contents/Resources/Data/level1", bytes("nivel" + version, 100'000)},
            {kGrande, grande}};
}

ArchivoMan entradaDe(const Manifiesto& m, const std::string& ruta) {
    for (const auto& a : m.archivos)
        if (a.ruta == ruta) return a;
    return {};
}

std::string shaDe(const Manifiesto& m, const std::string& ruta) {
    return entradaDe(m, ruta).sha256;
}

std::string cambiar(std::string s, std::size_t desde, std::size_t n, const std::string& semilla) {
    s.replace(desde, n, bytes(semilla, n));
    return s;
}

struct Bloques : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal carpeta;
    std::shared_ptr<Instalador> inst =
        Instalador::crear(carpeta.ruta(), sitio.servidor(), Juego::brimharrow());
    const std::string viejo = bytes("grande", kTamano);
    std::vector<Progreso> informes;
    std::mutex m;

    void SetUp() override {
        sitio.publicar("1.0.0", juego("1.0.0", viejo));
        inst->instalar("es");
        inst->alProgreso = [this](const Progreso& p) {
            std::lock_guard l(m);
            informes.push_back(p);
        };
    }
    std::string servido(const std::string& ruta) const { return Sitio::rutaArchivo(ruta); }
    // Publishes `nuevo` as 2.0.0 and updates to it; the bytes the server sent for the new content.
    std::int64_t actualizarA(const std::string& nuevo,
                             const std::function<void(const Manifiesto&)>& antes = {}) {
        const Manifiesto man = sitio.publicar("2.0.0", juego("2.0.0", nuevo));
        const std::string ruta = Sitio::rutaArchivo(shaDe(man, kGrande));
        if (antes) antes(man);
        const std::int64_t previos = sitio.http().bytesServidos(ruta);
        inst->instalar("es");
        EXPECT_EQ(inst->versionInstalada(), "2.0.0");
        EXPECT_TRUE(leer(inst->app() / kGrande) == nuevo) << "the file is the new content exactly";
        EXPECT_FALSE(fs::exists(inst->app() / (kGrande + ".parte")));
        return sitio.http().bytesServidos(ruta) - previos;
    }
};

TEST_F(Bloques, SoloSeBajanLosBloquesQueCambiaron) {
    struct Caso {
        std::string nombre;
        std::string nuevo;
        std::int64_t cambiado; // bytes of the new content no old block has, but for the edges
    };
    std::string movido = viejo.substr(kTamano - 2'000'000) + viejo.substr(0, kTamano - 2'000'000);
    const std::vector<Caso> casos = {
        {"en medio", cambiar(viejo, 3'000'000, 100'000, "medio"), 100'000},
        {"al principio", cambiar(viejo, 0, 50'000, "principio"), 50'000},
        {"al final", cambiar(viejo, kTamano - 50'000, 50'000, "final"), 50'000},
        {"crecido", viejo + bytes("cola", 1'000'000), 1'000'000},
        {"encogido", viejo.substr(0, kTamano - 1'000'000), 0},
        {"bloques movidos", movido, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts again from 1.0.0.
        sitio.publicar("1.0.0", juego("1.0.0", viejo));
        inst->instalar("es");
        ASSERT_TRUE(leer(inst->app() / kGrande) == viejo);
        {
            std::lock_guard l(m);
            informes.clear();
        }
        const std::int64_t bajados = actualizarA(c.nuevo);
        // What changed, plus the blocks its edges fall in.
        EXPECT_LE(bajados, c.cambiado + 4 * 256 * 1024) << bajados;
        std::lock_guard l(m);
        ASSERT_FALSE(informes.empty());
        const std::int64_t porBajar = informes.back().porBajar;
        EXPECT_GE(porBajar, 0);
        EXPECT_LE(porBajar, c.cambiado + 4 * 256 * 1024 + 200'000)
            << "the download counts the bytes it fetches, not the file's size";
        for (std::size_t i = 1; i < informes.size(); ++i)
            EXPECT_GE(informes[i].hecho, informes[i - 1].hecho) << "progress goes back at report " << i;
    }
}

// The release moves the large file to another folder and changes a little of it: the old version,
// found by its name, gives its blocks all the same.
TEST_F(Bloques, UnArchivoMovidoDeCarpetaSeHaceConLosBloquesDeSuVersionVieja) {
    const std::string movida = "Contents/Resources/Data/otra/recursos.assets";
    const std::string nuevo = cambiar(viejo, 2'000'000, 100'000, "movido");
    Archivos v2 = juego("2.0.0", nuevo);
    v2.erase(kGrande);
    v2[movida] = nuevo;
    const Manifiesto man = sitio.publicar("2.0.0", v2);
    const std::string ruta = Sitio::rutaArchivo(shaDe(man, movida));
    inst->instalar("es");
    EXPECT_TRUE(leer(inst->app() / movida) == nuevo);
    EXPECT_LE(sitio.http().bytesServidos(ruta), 100'000 + 4 * 256 * 1024);
}

TEST_F(Bloques, SinIndiceUtilizableSeBajaEntero) {
    const std::string nuevo = cambiar(viejo, 2'000'000, 10'000, "poco");
    struct Caso {
        std::string nombre;
        std::function<void(const Manifiesto&)> preparar;
    };
    const std::vector<Caso> casos = {
        {"sin índice",
         [&](const Manifiesto& man) {
             fs::remove(sitio.raiz() / "descargas/archivos" / (shaDe(man, kGrande) + ".bloques"));
         }},
        {"índice ilegible",
         [&](const Manifiesto& man) {
             escribir(sitio.raiz() / "descargas/archivos" / (shaDe(man, kGrande) + ".bloques"), "basura");
         }},
        {"índice de otro contenido",
         [&](const Manifiesto& man) {
             const fs::path indice = sitio.raiz() / "descargas/archivos" / (shaDe(man, kGrande) + ".bloques");
             auto i = bloques::decodificar(leer(indice), static_cast<std::int64_t>(kTamano));
             ASSERT_TRUE(i);
             i->tamano += 1;
             i->bloques.back().largo += 1;
             escribir(indice, bloques::codificar(*i));
         }},
        {"índice que pide 404",
         [&](const Manifiesto& man) {
             sitio.http().forzarEstado(Sitio::rutaArchivo(shaDe(man, kGrande)) + ".bloques", 404);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        sitio.http().restablecer();
        sitio.publicar("1.0.0", juego("1.0.0", viejo));
        inst->instalar("es");
        // Published again below with its index as the publisher writes it.
        fs::remove(sitio.raiz() / "descargas/archivos" / (sha256(nuevo) + ".bloques"));
        EXPECT_EQ(actualizarA(nuevo, c.preparar), static_cast<std::int64_t>(kTamano));
    }
}

TEST_F(Bloques, UnServidorSinRangosOUnResultadoEquivocadoAcabanEnElArchivoEntero) {
    const std::string nuevo = cambiar(viejo, 4'000'000, 300'000, "otro");
    // No ranges: the block update gives up at its first request, and the file comes whole.
    const std::int64_t sinRangos = actualizarA(nuevo, [&](const Manifiesto& man) {
        sitio.http().rangos(Sitio::rutaArchivo(shaDe(man, kGrande)), {.ignorar = true});
    });
    EXPECT_GE(sinRangos, static_cast<std::int64_t>(kTamano));
    EXPECT_LT(sinRangos, 2 * static_cast<std::int64_t>(kTamano));

    // Wrong bytes in the blocks fetched: the whole file's digest catches it, and the file comes whole.
    sitio.http().restablecer();
    sitio.publicar("1.0.0", juego("1.0.0", viejo));
    inst->instalar("es");
    const std::int64_t equivocado =
        actualizarA(cambiar(viejo, 1'000'000, 300'000, "tercero"), [&](const Manifiesto& man) {
            sitio.http().bytesErroneos(Sitio::rutaArchivo(shaDe(man, kGrande)), 1);
        });
    EXPECT_GE(equivocado, static_cast<std::int64_t>(kTamano));
}

// An old version the fingerprint cache vouches for is planned with its own published index, without
// reading it: what the index says it holds must still be checked by the final digest.
TEST_F(Bloques, LaVersionViejaQueLaCacheConoceSePlaneaConSuIndice) {
    const std::string indiceViejo = Sitio::rutaArchivo(sha256(viejo)) + ".bloques";

    // Every byte changed: the old index says so, and the file comes whole once.
    const std::int64_t antes = sitio.http().bytesServidos(indiceViejo);
    EXPECT_EQ(actualizarA(bytes("todo nuevo", kTamano)), static_cast<std::int64_t>(kTamano));
    EXPECT_GT(sitio.http().bytesServidos(indiceViejo), antes) << "the old version's index was asked for";

    // A stretch of the old version was changed behind the cache's back, its size and time kept: the
    // blocks the index promised are not all there, the digest says so, and the file comes whole.
    sitio.publicar("1.0.0", juego("1.0.0", viejo));
    inst->instalar("es");
    const fs::path local = inst->app() / kGrande;
    const auto cuando = fs::last_write_time(local);
    escribir(local, cambiar(viejo, 1'000'000, 1'000'000, "otra cosa"));
    fs::last_write_time(local, cuando);
    EXPECT_GE(actualizarA(cambiar(viejo, 3'000'000, 50'000, "poco")), static_cast<std::int64_t>(kTamano));
}

// A block update cut short keeps the blocks it brought: the next run fetches only the others.
TEST_F(Bloques, UnaActualizacionInterrumpidaSigueConLosBloquesQueTrajo) {
    // Two changed stretches far apart: two requests; the server cuts every answer past 3 MB, so the
    // first comes whole and the second never does.
    std::string nuevo = cambiar(viejo, 500'000, 600'000, "uno");
    nuevo = cambiar(nuevo, 4'500'000, 600'000, "dos");
    const Manifiesto man = sitio.publicar("2.0.0", juego("2.0.0", nuevo));
    const std::string ruta = Sitio::rutaArchivo(shaDe(man, kGrande));
    sitio.http().cortar(ruta, 3'000'000);
    try {
        inst->instalar("es");
        ADD_FAILURE() << "the run should have lost its connection";
    } catch (const Fallo& f) {
        EXPECT_TRUE(f.sinConexion()) << f.depuracion();
    }
    EXPECT_TRUE(leer(inst->app() / kGrande) == viejo) << "the old version stays until the new one is whole";
    ASSERT_TRUE(fs::exists(inst->app() / (kGrande + ".parte")));

    sitio.http().restablecer();
    const auto plan = inst->planearBloques(entradaDe(man, kGrande), inst->app());
    ASSERT_TRUE(plan);
    EXPECT_GT(plan->guardados, 0) << "what the cut attempts brought is in the partial file";
    const std::int64_t previos = sitio.http().bytesServidos(ruta);
    inst->instalar("es");
    EXPECT_TRUE(leer(inst->app() / kGrande) == nuevo);
    EXPECT_EQ(sitio.http().bytesServidos(ruta) - previos, plan->aBajar()) << "only the blocks still missing";
}

} // namespace
} // namespace brimharrow::prueba
