// Uninstalling from an install folder built by hand.

#include <gtest/gtest.h>

#include <functional>

#include "apoyo/carpeta_temporal.hpp"
#include "fallos/fallo.hpp"
#include "installer/desinstalacion.hpp"
#include "juego_a_mano.hpp"
#include "platform/cerrojo.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {
CarpetaInstalacion instalacion(const fs::path& carpeta) {
    return {carpeta, Juego::brimharrow()};
}
} // namespace

TEST(Desinstalacion, QuitaElJuegoYSuEstadoYNadaMas) {
    CarpetaTemporal dir;
    const fs::path carpeta = dir / "instalacion";
    instalarAMano(carpeta, 5, 3000);
    escribir(carpeta / "capturas" / "uno.png", "del jugador");
    escribir(carpeta / "notas.txt", "del jugador");
    const std::int64_t ocupado = instalacion(carpeta).espacioDelJuego();
    EXPECT_GT(ocupado, 5 * 3000);

    EXPECT_EQ(desinstalar(instalacion(carpeta)), ocupado);
    EXPECT_TRUE(sinJuego(carpeta));
    EXPECT_FALSE(instalacion(carpeta).tieneInstalacion());
    EXPECT_EQ(leer(carpeta / "capturas" / "uno.png"), "del jugador");
    EXPECT_EQ(leer(carpeta / "notas.txt"), "del jugador");
    EXPECT_EQ(instalacion(carpeta).espacioDelJuego(), 0);
}

// Links in the install folder lead elsewhere: they go as links, what they point to stays whole and is
// never counted in the space freed.
TEST(Desinstalacion, LosEnlacesNoSeSiguen) {
    struct Caso {
        const char* nombre;
        std::function<void(const fs::path& carpeta, const fs::path& fuera)> enlazar;
    };
    const Caso casos[] = {
        {"una carpeta del juego",
         [](const fs::path& c, const fs::path& fuera) {
             fs::create_directory_symlink(fuera, c / "Juego/Brimharrow.app/Contents/Resources/Data/otra");
         }},
        {"la carpeta del juego",
         [](const fs::path& c, const fs::path& fuera) {
             fs::remove_all(c / "Juego");
             fs::create_directory_symlink(fuera, c / "Juego");
         }},
        {"un archivo de estado",
         [](const fs::path& c, const fs::path& fuera) {
             fs::remove(c / "huellas.json");
             fs::create_symlink(fuera / "valioso.txt", c / "huellas.json");
         }},
        {"un archivo del juego",
         [](const fs::path& c, const fs::path& fuera) {
             fs::remove(c / "Juego/Brimharrow.app/Contents/Info.plist");
             fs::create_symlink(fuera / "valioso.txt", c / "Juego/Brimharrow.app/Contents/Info.plist");
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CarpetaTemporal dir;
        const fs::path carpeta = dir / "instalacion";
        const fs::path fuera = dir / "ajeno";
        instalarAMano(carpeta, 3, 1000);
        escribir(fuera / "valioso.txt", std::string(50'000, 'v'));
        escribir(fuera / "sub" / "mas.txt", "mas");
        caso.enlazar(carpeta, fuera);

        const std::int64_t liberados = desinstalar(instalacion(carpeta));
        EXPECT_LT(liberados, 50'000);
        EXPECT_TRUE(sinJuego(carpeta));
        EXPECT_EQ(leer(fuera / "valioso.txt"), std::string(50'000, 'v'));
        EXPECT_EQ(leer(fuera / "sub" / "mas.txt"), "mas");
    }
}

TEST(Desinstalacion, EsperaALaCarpetaEnUso) {
    CarpetaTemporal dir;
    const fs::path carpeta = dir / "instalacion";
    const auto m = instalarAMano(carpeta, 2, 100);
    std::error_code ec;
    auto otro = plataforma::Cerrojo::tomar(carpeta / ".lanzador.lock", ec);
    ASSERT_TRUE(otro);
    try {
        desinstalar(instalacion(carpeta));
        ADD_FAILURE() << "uninstalled a folder another run holds";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.caso(), Fallo::Caso::otro);
        EXPECT_NE(f.detalle().find("en uso"), std::string::npos) << f.detalle();
    }
    EXPECT_TRUE(instalado(carpeta, m));
}
