// The source of contents: where it says a content and its block index are, and that every request of
// the download phase (the planning's indexes, the block update's stretches, the whole files) goes
// there.

#include <gtest/gtest.h>

#include "installer/bloques_prueba.hpp"
#include "installer/corrida.hpp"
#include "installer/descargador.hpp"
#include "installer/origen_contenidos.hpp"
#include "installer/planificador_bloques.hpp"
#include "net/mando.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

TEST(OrigenContenidos, UnContenidoYSuIndiceEnLaCarpetaDeContenidosDelServidor) {
    const std::string sha(64, 'c');
    struct Caso {
        std::string base, carpeta, contenido;
    } casos[] = {
        {"https://ejemplo:8443", "descargas/archivos/", "https://ejemplo:8443/descargas/archivos/" + sha},
        {"https://ejemplo/raiz/", "otra/", "https://ejemplo/raiz/otra/" + sha},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.base);
        Juego juego = Juego::brimharrow();
        juego.carpetaArchivos = c.carpeta;
        const OrigenContenidos origen({sinRed().red, c.base}, juego);
        EXPECT_EQ(origen.url(sha), c.contenido);
        EXPECT_EQ(origen.url(sha, OrigenContenidos::Pieza::indice), c.contenido + ".bloques");
    }
}

// The release's contents copied to another folder of the server, and an origin that names it: a
// block update and whole downloads all fetch from there, and nothing from where the release put
// them.
TEST(OrigenContenidos, CadaPeticionDeLaFaseVaDondeDiceElOrigen) {
    Sitio sitio;
    const std::string viejo = bytes("grande", kTamano);
    const std::string nuevo = cambiar(viejo, 3'000'000, 100'000, "medio");
    const Archivos archivos = juegoConGrande("2.0.0", nuevo);
    const Manifiesto man = sitio.publicar("2.0.0", archivos);
    fs::create_directories(sitio.raiz() / "espejo");
    fs::copy(sitio.raiz() / "descargas/archivos", sitio.raiz() / "espejo/c", fs::copy_options::recursive);
    Juego enEspejo = Juego::brimharrow();
    enEspejo.carpetaArchivos = "c/";
    const OrigenContenidos origen({sitio.servidor().red, sitio.http().url() + "/espejo"}, enEspejo);

    CarpetaTemporal tmp;
    const CarpetaInstalacion carpeta(tmp.ruta(), Juego::brimharrow());
    escribir(carpeta.app() / kGrande, viejo);
    const Entradas lista = direccionesDe(man.archivos);
    Corrida corrida;
    Mando mando;
    const PlanesBloques planes = PlanificadorBloques(carpeta, origen).planear(lista);
    ASSERT_EQ(planes.size(), 1u) << "the index came from the origin";
    Descargador(carpeta, origen, corrida, mando).descargar(lista, planes);

    for (const auto& a : man.archivos) {
        SCOPED_TRACE(a.ruta.str());
        const std::string sha = a.sha256.texto();
        EXPECT_EQ(leer(carpeta.app() / a.ruta), archivos.at(a.ruta.str()));
        EXPECT_GE(sitio.http().peticiones("/espejo/c/" + sha), 1);
        EXPECT_EQ(sitio.http().peticiones(Sitio::rutaArchivo(sha)), 0);
        EXPECT_EQ(sitio.http().peticiones(Sitio::rutaArchivo(sha) + ".bloques"), 0);
    }
    const std::string grande = shaDe(man, kGrande);
    EXPECT_EQ(sitio.http().peticiones("/espejo/c/" + grande + ".bloques"), 1);
    EXPECT_LT(sitio.http().bytesServidos("/espejo/c/" + grande), static_cast<std::int64_t>(kTamano))
        << "a block update, not the whole file";
}

} // namespace
