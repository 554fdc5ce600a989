// Block updates: an update of a large file fetches only the blocks its old version lacks, keeps what
// it brought when it is cut short, and falls back to the whole file whenever the server or the
// result is not what it should be.

#include <gtest/gtest.h>

#include "installer/bloques_prueba.hpp"
#include "installer/planificador_bloques.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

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
        sitio.publicar("1.0.0", juegoConGrande("1.0.0", viejo));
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
    sitio.publicar("1.0.0", juegoConGrande("1.0.0", viejo));
    inst->instalar("es");
    const std::int64_t equivocado =
        actualizarA(cambiar(viejo, 1'000'000, 300'000, "tercero"), [&](const Manifiesto& man) {
            sitio.http().bytesErroneos(Sitio::rutaArchivo(shaDe(man, kGrande)), 1);
        });
    EXPECT_GE(equivocado, static_cast<std::int64_t>(kTamano));
}

// A block update cut short keeps the blocks it brought: the next run fetches only the others.
TEST_F(Bloques, UnaActualizacionInterrumpidaSigueConLosBloquesQueTrajo) {
    // Two changed stretches far apart: two requests; the server cuts every answer past 3 MB, so the
    // first comes whole and the second never does.
    std::string nuevo = cambiar(viejo, 500'000, 600'000, "uno");
    nuevo = cambiar(nuevo, 4'500'000, 600'000, "dos");
    const Manifiesto man = sitio.publicar("2.0.0", juegoConGrande("2.0.0", nuevo));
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
    const auto plan =
        PlanificadorBloques(inst->instalacion(), origenDe(man)).planearBloques(entradaDe(man, kGrande));
    ASSERT_TRUE(plan);
    EXPECT_GT(plan->guardados, 0) << "what the cut attempts brought is in the partial file";
    const std::int64_t previos = sitio.http().bytesServidos(ruta);
    inst->instalar("es");
    EXPECT_TRUE(leer(inst->app() / kGrande) == nuevo);
    EXPECT_EQ(sitio.http().bytesServidos(ruta) - previos, plan->aBajar()) << "only the blocks still missing";
}

} // namespace
} // namespace brimharrow::prueba
