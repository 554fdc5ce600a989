// The launcher's own copy of the game's executable: when it goes into a game, and when it does not.

#include <sys/stat.h>

#include <cctype>
#include <chrono>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "fallos/fallo.hpp"
#include "installer/programa_embebido.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::escribir;
using brimharrow::prueba::leer;
namespace fs = std::filesystem;

namespace {

// Masking with 07777 drops the file type bits and keeps the permissions with setuid, setgid and
// sticky, so the result compares directly with 0755. A failed stat is recorded without ending the
// test.
unsigned modo(const fs::path& p) {
    struct stat s {};
    EXPECT_EQ(::stat(p.c_str(), &s), 0);
    return s.st_mode & 07777;
}

// A game folder of its own for each case. The order of the members matters: `carpeta` is built
// from the path of `tmp`, so `tmp` has to be declared first.
struct Carpeta {
    CarpetaTemporal tmp;
    CarpetaInstalacion carpeta{tmp.ruta(), Juego::brimharrow()};

    fs::path en(const std::string& ruta) const { return carpeta.app() / ruta; }
    void ejecutable(const std::string& bytes, unsigned permisos) {
        escribir(carpeta.ejecutable(), bytes);
        fs::permissions(carpeta.ejecutable(), static_cast<fs::perms>(permisos));
    }
    void datosUnity(const std::string& bytes) {
        escribir(en("Contents/Resources/Data/globalgamemanagers"), bytes);
    }
};

// Each row gives the state of the folder and how the call must end. With "LOCAL" on disk and both
// versions equal, `reparar` alone decides between keeping the file and writing "EMBEBIDO"; with
// 2021.3.1f1 in the data, even a repair keeps "LOCAL".
TEST(InstalarPrograma, TablaDeDecision) {
    const ProgramaEmbebido embebido{"EMBEBIDO", "2022.3.21f1"};
    enum class Fin { local, embebido, programa }; // local: the file already there is left untouched
    struct Caso {
        const char* nombre;
        bool reparar;
        std::optional<std::string> local;
        std::optional<std::string> unity; // engine version in the game data
        bool conEmbebido;
        Fin fin;
    } casos[] = {
        {"normal conserva el local", false, "LOCAL", "2022.3.21f1", true, Fin::local},
        {"reparar reemplaza uno distinto", true, "LOCAL", "2022.3.21f1", true, Fin::embebido},
        {"reparar con el mismo", true, "EMBEBIDO", "2022.3.21f1", true, Fin::local},
        {"sin local se pone", false, std::nullopt, "2022.3.21f1", true, Fin::embebido},
        {"local vacío se pone", false, "", "2022.3.21f1", true, Fin::embebido},
        {"otra versión conserva", true, "LOCAL", "2021.3.1f1", true, Fin::local},
        {"otra versión sin local", false, std::nullopt, "2021.3.1f1", true, Fin::programa},
        {"sin datos del motor sin local", true, std::nullopt, std::nullopt, true, Fin::programa},
        {"sin embebido conserva", true, "LOCAL", "2022.3.21f1", false, Fin::local},
        {"sin embebido sin local", false, std::nullopt, "2022.3.21f1", false, Fin::programa},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Carpeta d;
        if (c.local) d.ejecutable(*c.local, 0644);
        // Starting from 0644 makes the final 0755 check meaningful: the execute bits must be set
        // even when the content is kept.
        const auto antigua = fs::file_time_type(std::chrono::seconds(1'000'000));
        // An old, fixed time exposes a rewrite with identical bytes, which comparing the content
        // alone would miss.
        if (c.local) fs::last_write_time(d.carpeta.ejecutable(), antigua);
        // The zero bytes are built as one-character strings because a "\0" literal would be
        // appended as an empty C string.
        if (c.unity) d.datosUnity("UnityFS" + std::string(1, '\0') + *c.unity + std::string(1, '\0'));
        const auto emb = c.conEmbebido ? std::optional(embebido) : std::nullopt;
        if (c.fin == Fin::programa) {
            try {
                ponerPrograma(d.carpeta, c.reparar, emb);
                ADD_FAILURE() << "se esperaba Fallo programa";
            } catch (const Fallo& f) {
                EXPECT_EQ(f.clave(), "programa");
            }
            // The refused rows have no local file, so this expects an empty read: the failure left
            // no content behind.
            EXPECT_EQ(leer(d.carpeta.ejecutable()), c.local.value_or(""));
            continue;
        }
        ponerPrograma(d.carpeta, c.reparar, emb);
        // A row ending in `Fin::local` must have a `local` value, since it is dereferenced here.
        EXPECT_EQ(leer(d.carpeta.ejecutable()), c.fin == Fin::local ? *c.local : embebido.bytes);
        if (c.fin == Fin::local) {
            EXPECT_EQ(fs::last_write_time(d.carpeta.ejecutable()), antigua);
        }
        EXPECT_EQ(modo(d.carpeta.ejecutable()), 0755u);
    }
}

TEST(InstalarPrograma, CarpetaImposibleEsFalloDeDisco) {
    Carpeta d;
    d.datosUnity("2022.3.21f1");
    // A regular file takes the name of a folder, so nothing can be created below it. The engine
    // versions match, which keeps the "programa" failure out of the way.
    escribir(d.en("Contents/MacOS"), "un archivo donde debería haber una carpeta");
    try {
        ponerPrograma(d.carpeta, false, ProgramaEmbebido{"EMBEBIDO", "2022.3.21f1"});
        ADD_FAILURE() << "se esperaba Fallo disco";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "disco");
        EXPECT_FALSE(f.detalle().empty());
    }
}

TEST(ProgramaEmbebido, SeLeeDeLosRecursosConLaVersionRecortada) {
    const fs::path programa = fs::path(BRIMHARROW_BIN_DIR) / "resources" / "programa";
    if (!fs::exists(programa / "Brimharrow") || !fs::exists(programa / "unity.txt"))
        GTEST_SKIP() << "el ejecutable de muestra no está compilado";
    const auto& p = ProgramaEmbebido::delLanzador();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->bytes, leer(programa / "Brimharrow"));
    std::string texto = leer(programa / "unity.txt");
    // Without trailing whitespace in the sample, the trimming would go untested.
    ASSERT_NE(texto, p->versionUnity) << "unity.txt lleva un salto de línea que se recorta";
    // The cast is needed because `isspace` is undefined for negative char values.
    while (!texto.empty() && std::isspace(static_cast<unsigned char>(texto.back())))
        texto.pop_back();
    EXPECT_EQ(p->versionUnity, texto);
    // Equal addresses show that repeated calls return the same object, not a fresh read.
    EXPECT_EQ(&ProgramaEmbebido::delLanzador(), &p);
}

} // namespace
