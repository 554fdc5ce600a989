// Reuse of local files: content already in the game folder under another path is copied into place
// instead of downloaded, and only content that is the entry's, from a file of the game's own.

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "fallos/fallo.hpp"
#include "installer/corrida.hpp"
#include "installer/reutilizacion.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

struct Reuso {
    CarpetaTemporal tmp;
    CarpetaInstalacion carpeta{tmp.ruta(), Juego::brimharrow()};
    Corrida corrida;

    fs::path en(const std::string& ruta) const { return carpeta.app() / ruta; }
    static ArchivoMan entrada(const std::string& ruta, const std::string& contenido) {
        return {ruta, sha256(contenido), static_cast<std::int64_t>(contenido.size())};
    }
    std::vector<std::string> reusar(const ListaArchivos& faltan, std::stop_token parar = {}) {
        std::vector<std::string> quedan;
        for (const ArchivoMan* a : Reutilizacion(carpeta, corrida, parar).reusar(direccionesDe(faltan)))
            quedan.push_back(a->ruta.str());
        return quedan;
    }
};

TEST(Reutilizacion, UnContenidoQueYaEstaSeCopiaASuSitio) {
    Reuso r;
    const std::string nivel = bytes("nivel", 50'000);
    escribir(r.en("Contents/Resources/a/level1.assets"), nivel);
    const ListaArchivos faltan{Reuso::entrada("Contents/Resources/b/level1.assets", nivel),
                               Reuso::entrada("Contents/Resources/b/copia.assets", nivel),
                               Reuso::entrada("Contents/Resources/nuevo.bin", bytes("nuevo", 7000))};

    EXPECT_EQ(r.reusar(faltan), std::vector<std::string>{"Contents/Resources/nuevo.bin"});
    EXPECT_EQ(leer(r.en("Contents/Resources/b/level1.assets")), nivel);
    EXPECT_EQ(leer(r.en("Contents/Resources/b/copia.assets")), nivel);
    EXPECT_EQ(leer(r.en("Contents/Resources/a/level1.assets")), nivel) << "copied, not moved";
    EXPECT_FALSE(fs::exists(r.en("Contents/Resources/b/level1.assets.parte")));
    EXPECT_EQ(r.corrida.hecho(), 100'000);
    EXPECT_EQ(r.corrida.archivos(), 2);
}

// A file of the right size that is not the content, the entry's own path in other letters (what the
// entry replaces), a partial file, a transfer's file of an earlier launcher and a link: none is
// reused, and the transfer's file goes.
TEST(Reutilizacion, SoloElContenidoDeLaEntradaDeUnArchivoDelJuego) {
    Reuso r;
    const std::string dato = bytes("dato", 20'000);
    CarpetaTemporal fuera;
    escribir(fuera / "dato", dato);
    escribir(r.en("Contents/otro/mismo-tamano"), bytes("otro", 20'000));
    escribir(r.en("Contents/x/DATO.bin"), dato);
    escribir(r.en("Contents/y/dato.bin.parte"), dato);
    escribir(r.en("Contents/y/.bajando-1234"), dato);
    fs::create_symlink(fuera / "dato", r.en("Contents/y/enlace"));
    const ListaArchivos faltan{Reuso::entrada("Contents/x/dato.bin", dato)};

    EXPECT_EQ(r.reusar(faltan), std::vector<std::string>{"Contents/x/dato.bin"});
    EXPECT_FALSE(fs::exists(r.en("Contents/x/dato.bin")));
    EXPECT_FALSE(fs::exists(r.en("Contents/y/.bajando-1234")));
    EXPECT_TRUE(fs::exists(r.en("Contents/y/dato.bin.parte")));
    EXPECT_EQ(r.corrida.hecho(), 0);
}

TEST(Reutilizacion, UnaParadaEsCancelacion) {
    Reuso r;
    const std::string nivel = bytes("nivel", 30'000);
    escribir(r.en("Contents/a/level"), nivel);
    const ListaArchivos faltan{Reuso::entrada("Contents/b/level", nivel)};
    std::stop_source parada;
    parada.request_stop();
    EXPECT_THROW(r.reusar(faltan, parada.get_token()), Cancelado);
    EXPECT_FALSE(fs::exists(r.en("Contents/b/level")));
    EXPECT_EQ(r.corrida.hecho(), 0);
}

} // namespace
