// The advisory lock of an install folder.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apoyo/carpeta_temporal.hpp"
#include "platform/cerrojo.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using plataforma::Cerrojo;

namespace {
// Probes by taking the lock: the temporary result is destroyed as the function returns, so a lock
// obtained here is released again.
bool libre(const fs::path& archivo) {
    std::error_code ec;
    return Cerrojo::tomar(archivo, ec).has_value();
}
} // namespace

TEST(Cerrojo, UnoALaVezYSeSueltaAlDestruirse) {
    CarpetaTemporal dir;
    const fs::path archivo = dir / "c.lock";
    std::error_code ec;
    {
        auto primero = Cerrojo::tomar(archivo, ec);
        ASSERT_TRUE(primero) << ec.message();
        // The second attempt comes from the same process, so a lock that only excludes other
        // processes would not be enough.
        auto segundo = Cerrojo::tomar(archivo, ec);
        EXPECT_FALSE(segundo);
        EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
        // The moved-from object is destroyed first, by the reset; that must not release what
        // `movido` now holds until the block ends.
        Cerrojo movido = std::move(*primero);
        primero.reset();
        EXPECT_FALSE(libre(archivo)) << "moving the lock keeps it held";
    }
    EXPECT_TRUE(libre(archivo));
}

TEST(Cerrojo, UnProcesoMatadoNoLoDejaPuesto) {
    CarpetaTemporal dir;
    const fs::path archivo = dir / "c.lock";
    // The child reports through this pipe once it has tried the lock; without it the parent could
    // probe too early.
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        std::error_code ec;
        auto c = Cerrojo::tomar(archivo, ec);
        char listo = c ? 'y' : 'n';
        (void)::write(tubo[1], &listo, 1);
        ::pause();
        ::_exit(0);
    }
    char listo = 0;
    ASSERT_EQ(::read(tubo[0], &listo, 1), 1);
    EXPECT_EQ(listo, 'y');
    EXPECT_FALSE(libre(archivo)) << "held by the other process";
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);
    // kill only sends the signal. After waitpid the child is gone and its descriptors are closed,
    // so this probe does not race with its exit.
    EXPECT_TRUE(libre(archivo));
    ::close(tubo[0]);
    ::close(tubo[1]);
}

TEST(Cerrojo, UnEnlaceEnSuLugarNoSeSigue) {
    CarpetaTemporal dir;
    escribir(dir / "fuera.txt", "ajeno");
    fs::create_symlink(dir / "fuera.txt", dir / "c.lock");
    std::error_code ec;
    EXPECT_FALSE(Cerrojo::tomar(dir / "c.lock", ec));
    EXPECT_TRUE(ec);
    // Taking the lock must neither write to nor truncate what the link points to.
    EXPECT_EQ(leer(dir / "fuera.txt"), "ajeno");
}

// Someone removes or replaces the lock file while a run holds it: a second run still finds the
// folder taken.
TEST(Cerrojo, UnArchivoBorradoOCambiadoNoDejaPasarAOtro) {
    CarpetaTemporal dir;
    const fs::path archivo = dir / "c.lock";
    std::error_code ec;
    auto primero = Cerrojo::tomar(archivo, ec);
    ASSERT_TRUE(primero) << ec.message();
    // A second taker may now create a new file at this path, with another inode, where a lock on
    // the old file alone would not be seen.
    fs::remove(archivo);
    EXPECT_FALSE(libre(archivo)) << "removed";
    escribir(archivo, "otro");
    EXPECT_FALSE(libre(archivo)) << "replaced";
    primero.reset();
    EXPECT_TRUE(libre(archivo));
}
