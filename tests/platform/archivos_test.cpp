/*
 * Exercises the guarded file readers against a regular file, an oversized one, a symlink, a FIFO
 * and a folder, all built in a temporary folder per test. leerEstado refuses a link and reports
 * why it gave nothing; leerArchivo follows links but still gives nothing for a FIFO, a folder or
 * content over its limit.
 */
#include "platform/archivos.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"

namespace brimharrow::plataforma {
namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::escribir;

TEST(LeerEstado, SoloUnArchivoNormalPropioYDeTamanoRazonable) {
    CarpetaTemporal tmp;
    escribir(tmp / "normal", "hola");
    escribir(tmp / "grande", std::string(2000, 'x'));
    fs::create_symlink(tmp / "normal", tmp / "enlace");
    // No process writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_directories(tmp / "carpeta");
    const struct {
        const char* nombre;
        std::errc error;
    } fallos[] = {
        {"no-existe", std::errc::no_such_file_or_directory},
        {"enlace", std::errc::too_many_symbolic_link_levels},
        {"fifo", std::errc::invalid_argument},
        {"carpeta", std::errc::is_a_directory},
        {"grande", std::errc::file_too_large},
    };
    for (const auto& f : fallos) {
        std::error_code e;
        EXPECT_FALSE(leerEstado(tmp / f.nombre, 1000, &e)) << f.nombre;
        EXPECT_EQ(e, f.error) << f.nombre << ": " << e.message();
    }
    // Starts as an error, so the check after the read proves that success clears it.
    std::error_code e = std::make_error_code(std::errc::io_error);
    // The limit is inclusive: 4 bytes pass under a limit of 4, while 2000 under 1000 gave
    // file_too_large above.
    EXPECT_EQ(leerEstado(tmp / "normal", 4, &e), "hola");
    EXPECT_FALSE(e);
    EXPECT_EQ(leerEstado(tmp / "grande", 2000), std::string(2000, 'x'));
}

TEST(LeerArchivo, SigueEnlacesPeroNoSeCuelgaNiSePasa) {
    CarpetaTemporal tmp;
    escribir(tmp / "normal", "hola");
    fs::create_symlink(tmp / "normal", tmp / "enlace");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(leerArchivo(tmp / "enlace"), "hola");
    EXPECT_FALSE(leerArchivo(tmp / "fifo"));
    // Content over the limit gives nothing, not its first 3 bytes.
    EXPECT_FALSE(leerArchivo(tmp / "normal", 3));
    EXPECT_FALSE(leerArchivo(tmp.ruta()));
}

} // namespace
} // namespace brimharrow::plataforma
