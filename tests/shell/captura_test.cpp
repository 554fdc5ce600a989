// The snapshot mode's schedule and its outcome lines, on the queue's own clock.

#include <gtest/gtest.h>

#include "anfitrion_falso.hpp"
#include "apoyo/sitio.hpp"

namespace brimharrow::prueba {
namespace {

using std::chrono::milliseconds;

// The snapshot mode reaches no release server: the bench's is one nobody answers at.
class Captura : public ::testing::Test {
  protected:
    Programa& crear(double segundos, std::vector<std::string> argumentos = {"brimharrow"}) {
        return banco.crear([&](Entorno& e) {
            // Qualified because the fixture, also called Captura, hides the type. Capturing by
            // reference is enough: crear() calls this before it returns.
            e.captura = brimharrow::Captura{(banco.dir / "foto.png").string(), segundos};
            e.argumentos = argumentos;
        });
    }

    Banco banco;
};

// With 5 s asked, counting from alCargar(): the script runs at 1000 ms, quieto() at 5000 and the
// picture is requested at 8000. Each step is checked 1 ms early and then on time, so a shifted
// timer fails on one side or the other.
TEST_F(Captura, GuionQuietoYFotoCuentanDesdeLaCarga) {
    escribir(banco.dir / "guion.js", "instalador.prueba = 1;");
    // The script expected below is the first --guion's, so a repeated flag does not replace it.
    auto& p = crear(
        5, {"brimharrow", "--captura", "x", "--guion", (banco.dir / "guion.js").string(), "--guion", "otro"});
    EXPECT_EQ(banco.host->mostrado, 0) << "the window is never shown";
    // Narrated while the controller is created, before any page load.
    EXPECT_EQ(banco.narracion.at(0),
              "carpeta " + (banco.dir / "datos" / "Brimharrow").string() + " · instalada no");
    banco.cola->avanzar(milliseconds(700)); // the load takes a while; nothing is scheduled before it
    p.alCargar();
    banco.cola->avanzar(milliseconds(999));
    EXPECT_TRUE(banco.host->scripts.empty());
    banco.cola->avanzar(milliseconds(1));
    EXPECT_EQ(banco.host->scripts, std::vector<std::string>{"instalador.prueba = 1;"});
    banco.cola->avanzar(milliseconds(3999));
    EXPECT_EQ(banco.host->scripts.size(), 1u);
    banco.cola->avanzar(milliseconds(1));
    EXPECT_EQ(banco.host->scripts.back(), "quieto()");
    banco.cola->avanzar(milliseconds(2999));
    EXPECT_FALSE(banco.host->capturaPedida);
    banco.cola->avanzar(milliseconds(1));
    ASSERT_TRUE(banco.host->capturaPedida);
    // The test answers as the host would; the bytes must reach the file unchanged before the run
    // ends.
    banco.host->capturaPedida(Imagen{std::string("\x89PNG fingida"), ""});
    EXPECT_EQ(leer(banco.dir / "foto.png"), "\x89PNG fingida");
    EXPECT_EQ(banco.narracion.back(), "captura " + (banco.dir / "foto.png").string());
    EXPECT_EQ(banco.host->salidas, 1);
}

// A flag without a value, a missing file and a folder in place of a file each count as no script.
// The schedule holds regardless: quieto() at 12 s, the picture at 15 s.
TEST_F(Captura, SinGuionLegible) {
    const std::vector<std::vector<std::string>> lineas = {
        {"brimharrow", "--guion"},
        {"brimharrow", "--guion", (banco.dir / "no-existe.js").string()},
        {"brimharrow", "--guion", banco.dir.ruta().string()},
    };
    for (const auto& args : lineas) {
        // A new bench for each case, so scripts recorded by the previous one do not add up.
        Banco b;
        auto& p = b.crear([&](Entorno& e) {
            e.captura = brimharrow::Captura{(b.dir / "foto.png").string(), 12};
            e.argumentos = args;
        });
        p.alCargar();
        b.cola->avanzar(milliseconds(12000));
        EXPECT_EQ(b.host->scripts, std::vector<std::string>{"quieto()"});
        b.cola->avanzar(milliseconds(3000));
        EXPECT_TRUE(b.host->capturaPedida) << args.back();
    }
}

// Zero, negative and NaN delays act as 0 s, which leaves only the 3 s between quieto() and the
// picture. An infinite delay is not cut to zero: nothing has been requested by then.
TEST_F(Captura, RetrasosRaros) {
    for (double s : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        Banco b;
        auto& p = b.crear([&](Entorno& e) {
            e.captura = brimharrow::Captura{(b.dir / "f.png").string(), s};
        });
        p.alCargar();
        b.cola->avanzar(milliseconds(3000));
        if (s == std::numeric_limits<double>::infinity())
            EXPECT_FALSE(b.host->capturaPedida);
        else
            EXPECT_TRUE(b.host->capturaPedida) << s;
    }
}

TEST_F(Captura, FallosDeLaFoto) {
    auto& p = crear(1);
    p.alCargar();
    p.alCargar(); // a page that loads twice schedules twice; the first picture ends the run
    // 1 s of delay plus the 3 s of stillness.
    banco.cola->avanzar(milliseconds(4000));
    ASSERT_TRUE(banco.host->capturaPedida);
    // No image data, only a reason, which is narrated after "sin captura: "; the run still ends.
    banco.host->capturaPedida(Imagen{std::nullopt, "la vista se cerró"});
    EXPECT_EQ(banco.narracion.back(), "sin captura: la vista se cerró");
    EXPECT_EQ(banco.host->salidas, 1);
    // A good picture arriving after the run ended must not ask to exit again.
    banco.host->capturaPedida(Imagen{std::string("png"), ""});
    EXPECT_EQ(banco.host->salidas, 1);

    // The picture itself is fine here, but its parent folders do not exist, so writing it fails.
    Banco b;
    auto& q = b.crear([&](Entorno& e) {
        e.captura = brimharrow::Captura{(b.dir / "no/hay/carpeta.png").string(), 1};
    });
    q.alCargar();
    b.cola->avanzar(milliseconds(4000));
    b.host->capturaPedida(Imagen{std::string("png"), ""});
    // Compares only the start of the line, so a cause may follow the path.
    EXPECT_EQ(b.narracion.back().rfind(
                  "sin captura: no se pudo escribir " + (b.dir / "no/hay/carpeta.png").string(), 0),
              0u)
        << b.narracion.back();
    EXPECT_EQ(b.host->salidas, 1);
}

// A minute is far beyond the schedules above. The empty narration also shows that the folder line
// belongs to snapshot mode.
TEST_F(Captura, FueraDelModoCapturaNoSeProgramaNada) {
    auto& p = banco.crear();
    p.alCargar();
    banco.cola->avanzar(milliseconds(60000));
    EXPECT_TRUE(banco.host->scripts.empty());
    EXPECT_FALSE(banco.host->capturaPedida);
    EXPECT_TRUE(banco.narracion.empty());
}

} // namespace
} // namespace brimharrow::prueba
