// Uninstalling from an install folder built by hand.

#include <gtest/gtest.h>

#include <functional>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/montaje.hpp"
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

// A folder or file of the player's mounted inside the game folder (a bind mount of the same file
// system, a tmpfs): its bytes are not counted as the game's, and uninstalling is refused before
// anything goes, so neither the mount nor what it holds is touched. Each case runs in a child with a
// private mount namespace, which takes the mount away with it.
TEST(Desinstalacion, NoEntraEnLoMontadoDentroDelJuego) {
    struct Caso {
        const char* nombre;
        const char* punto; // below the install folder
        bool carpeta;      // a folder (else a file over a game file)
        bool tmpfs;
    };
    const Caso casos[] = {
        {"una carpeta enlazada", "Juego/Brimharrow.app/Contents/Resources/Data/documentos", true, false},
        {"un tmpfs", "Juego/Brimharrow.app/Contents/Resources/Data/documentos", true, true},
        {"un archivo enlazado", "Juego/Brimharrow.app/Contents/Info.plist", false, false},
        {"la carpeta del juego", "Juego", true, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CarpetaTemporal dir;
        const fs::path carpeta = dir / "instalacion";
        const fs::path fuera = dir / "ajeno";
        const auto m = instalarAMano(carpeta, 3, 1000);
        const std::int64_t antes = instalacion(carpeta).espacioDelJuego();
        const fs::path punto = carpeta / caso.punto;
        const fs::path archivoAjeno = caso.carpeta ? fuera / "valioso.txt" : fuera;
        if (caso.carpeta) fs::create_directories(punto);
        const int r = enHijo([&] {
            if (!espacioDeMontajePropio()) return sinMontaje;
            if (caso.tmpfs) {
                if (!montarTmpfs(punto, "size=1m")) return sinMontaje;
                escribir(punto / "valioso.txt", std::string(50'000, 'v'));
            } else {
                escribir(archivoAjeno, std::string(50'000, 'v'));
                if (caso.carpeta) escribir(fuera / "sub" / "mas.txt", "mas");
                if (!montarEnlazado(fuera, punto)) return sinMontaje;
            }
            const fs::path ajeno = caso.carpeta ? punto / "valioso.txt" : punto;
            // Measured as the game alone (a whole game folder mounted there counts nothing).
            const std::int64_t ocupa = instalacion(carpeta).espacioDelJuego();
            if (ocupa > antes) return 10;
            try {
                desinstalar(instalacion(carpeta));
                return 11;
            } catch (const Fallo& f) {
                if (f.caso() != Fallo::Caso::otro || f.detalle().find(punto.string()) == std::string::npos)
                    return 12;
            }
            if (leer(ajeno) != std::string(50'000, 'v')) return 13;
            // Nothing went: the marker stays, and the whole game where the mount hides none of it.
            if (!fs::exists(carpeta / CarpetaInstalacion::archivoMarca)) return 14;
            return !caso.carpeta || caso.punto == std::string("Juego") || instalado(carpeta, m) ? 0 : 15;
        });
        if (r == sinMontaje) GTEST_SKIP() << "no mount namespace can be made here";
        EXPECT_EQ(r, 0);
        if (!caso.tmpfs) EXPECT_EQ(leer(archivoAjeno), std::string(50'000, 'v'));
    }
}
