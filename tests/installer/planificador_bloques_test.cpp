// The planning of block updates: the old version found at the file's path or by its name, planned
// from its own published index when the fingerprint cache vouches for it, and no plan (the whole
// file) when the new content's index is missing or wrong.

#include <gtest/gtest.h>

#include "fallos/fallo.hpp"
#include "installer/bloques_prueba.hpp"
#include "installer/planificador_bloques.hpp"
#include "registros/indice_bloques.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

// The release moves the large file to another folder and changes a little of it: the old version,
// found by its name, gives its blocks all the same.
TEST_F(Bloques, UnArchivoMovidoDeCarpetaSeHaceConLosBloquesDeSuVersionVieja) {
    const std::string movida = "Contents/Resources/Data/otra/recursos.assets";
    const std::string nuevo = cambiar(viejo, 2'000'000, 100'000, "movido");
    Archivos v2 = juegoConGrande("2.0.0", nuevo);
    v2.erase(kGrande);
    v2[movida] = nuevo;
    const Manifiesto man = sitio.publicar("2.0.0", v2);
    const std::string ruta = Sitio::rutaArchivo(shaDe(man, movida));
    inst->instalar("es");
    EXPECT_TRUE(leer(inst->app() / movida) == nuevo);
    EXPECT_LE(sitio.http().bytesServidos(ruta), 100'000 + 4 * 256 * 1024);
}

// A hostile release claims a huge size for the large file and its index, and serves an index far
// longer than any real one: no more of it is read than the fixed bound, whatever the claims.
TEST_F(Bloques, UnIndiceHostilNoSeLeeMasAllaDeSuTope) {
    Manifiesto man = sitio.publicar("2.0.0", juegoConGrande("2.0.0", cambiar(viejo, 2'000'000, 10'000, "x")));
    const std::string sha = shaDe(man, kGrande);
    const std::string ruta = Sitio::rutaArchivo(sha) + ".bloques";
    constexpr std::int64_t enorme = std::int64_t{1} << 40;
    constexpr std::size_t largo = std::size_t{48} << 20;
    escribir(sitio.raiz() / "descargas/archivos" / (sha + ".bloques"), std::string(largo, 'i'));
    auto vinculo = man.indices.find(sha);
    ASSERT_NE(vinculo, man.indices.end());
    vinculo->second.tamano = enorme;
    EXPECT_FALSE(origenDe(man).indice(sha, enorme));
    EXPECT_LT(sitio.http().bytesServidos(ruta), static_cast<std::int64_t>(largo / 2));
}

// A release too large for the disk fails for lack of room before any index is fetched for its
// block updates.
TEST_F(Bloques, SinSitioNoSePideNingunIndice) {
    Manifiesto man = sitio.publicar("2.0.0", juegoConGrande("2.0.0", cambiar(viejo, 2'000'000, 10'000, "x")));
    const std::string ruta = Sitio::rutaArchivo(shaDe(man, kGrande)) + ".bloques";
    for (auto& a : man.archivos)
        if (a.ruta == kGrande) a.tamano = std::int64_t{1} << 40;
    sitio.reemplazarManifiesto("2.0.0", codificar(man));
    const std::int64_t antes = sitio.http().bytesServidos(ruta);
    try {
        inst->instalar("es");
        ADD_FAILURE() << "installed a release larger than the disk";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.caso(), Fallo::Caso::espacio) << f.depuracion();
    }
    EXPECT_EQ(sitio.http().bytesServidos(ruta), antes);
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
        sitio.publicar("1.0.0", juegoConGrande("1.0.0", viejo));
        inst->instalar("es");
        // Published again below with its index as the publisher writes it.
        fs::remove(sitio.raiz() / "descargas/archivos" / (sha256(nuevo) + ".bloques"));
        EXPECT_EQ(actualizarA(nuevo, c.preparar), static_cast<std::int64_t>(kTamano));
    }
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
    sitio.publicar("1.0.0", juegoConGrande("1.0.0", viejo));
    inst->instalar("es");
    const fs::path local = inst->app() / kGrande;
    const auto cuando = fs::last_write_time(local);
    escribir(local, cambiar(viejo, 1'000'000, 1'000'000, "otra cosa"));
    fs::last_write_time(local, cuando);
    EXPECT_GE(actualizarA(cambiar(viejo, 3'000'000, 50'000, "poco")), static_cast<std::int64_t>(kTamano));
}

// Of the files to download, only a large one whose old version is on disk gets a plan, which finds
// most of its blocks there; a stop requested on the run's token ends the planning.
TEST_F(Bloques, SoloUnGrandeConVersionViejaTienePlanYUnaParadaEsCancelacion) {
    const std::string nuevo = cambiar(viejo, 3'000'000, 100'000, "medio");
    Archivos v2 = juegoConGrande("2.0.0", nuevo);
    v2["Contents/Resources/Data/otro.assets"] = bytes("sin version vieja", kTamano);
    const Manifiesto man = sitio.publicar("2.0.0", v2);
    const Entradas lista = direccionesDe(man.archivos);

    const OrigenContenidos origen = origenDe(man);
    const PlanesBloques planes = PlanificadorBloques(inst->instalacion(), origen).planear(lista);
    ASSERT_EQ(planes.size(), 1u);
    const auto& [ruta, plan] = *planes.begin();
    EXPECT_EQ(ruta, kGrande);
    EXPECT_EQ(plan.viejo, inst->app() / kGrande);
    EXPECT_GE(plan.locales, static_cast<std::int64_t>(kTamano) - 100'000 - 4 * 256 * 1024);
    EXPECT_EQ(plan.guardados, 0);

    std::stop_source parada;
    parada.request_stop();
    EXPECT_THROW(PlanificadorBloques(inst->instalacion(), origen, parada.get_token()).planear(lista),
                 Cancelado);
}

} // namespace
} // namespace brimharrow::prueba
