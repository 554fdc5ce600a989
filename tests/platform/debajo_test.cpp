/*
 * Exercises opening and creating folders below a root without passing through symlinks, and
 * replacing files atomically inside a folder opened that way. abrirDebajo starts from a path or
 * from a Carpeta already open and gives a Carpeta, on which escribirAtomicoEn and leerEstadoEn
 * then work by file name. The tests keep a second folder outside the root and compare whole
 * listings, so a followed link, a stray folder or a leftover temporary file shows up.
 */
#include "platform/debajo.hpp"

#include <sys/stat.h>

#include <new>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "platform/archivos.hpp"

namespace brimharrow::plataforma {
namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::escribir;
using prueba::leer;

// Everything below a folder, as relative paths.
std::set<std::string> contenido(const fs::path& raiz) {
    std::set<std::string> r;
    // The iterator lists a symlink to a folder but does not enter it, so nothing behind a link is
    // counted as content.
    for (const auto& e : fs::recursive_directory_iterator(raiz))
        r.insert(e.path().lexically_relative(raiz).generic_string());
    return r;
}

TEST(AbrirDebajo, NuncaSigueUnEnlaceNiSaleDeLaRaiz) {
    CarpetaTemporal raiz, fuera;
    escribir(fuera / "suyo.txt", "de otro");
    fs::create_directories(fuera / "sub");
    fs::create_directories(raiz / "a");
    // The link leads to a real, writable folder, so code that followed it would succeed in opening
    // "sub" or creating "nueva" there.
    fs::create_directory_symlink(fuera.ruta(), raiz / "a/enlace");
    escribir(raiz / "a/archivo", "x");
    // The exact error matters: a link or a plain file in the way has its own code, and a path that
    // would leave the root, by ".." or by being absolute, is an invalid argument.
    const struct {
        const char* ruta;
        std::errc error;
    } fallos[] = {
        {"a/enlace", std::errc::too_many_symbolic_link_levels},
        {"a/enlace/nueva", std::errc::too_many_symbolic_link_levels},
        {"a/enlace/sub", std::errc::too_many_symbolic_link_levels}, // there, but through the link
        {"a/archivo/nueva", std::errc::not_a_directory},
        {"a/../../fuera", std::errc::invalid_argument},
        {"/tmp", std::errc::invalid_argument},
    };
    std::error_code ec;
    // An empty path opens the root itself; this descriptor is the starting point for the second
    // form of the call.
    const Carpeta abierta = abrirDebajo(raiz.ruta(), "", false, ec);
    ASSERT_TRUE(abierta) << ec.message();
    for (const auto& f : fallos) {
        // From the folder's path, and from the folder already open: the same rules.
        for (const bool desdeAbierta : {false, true}) {
            // Creation is on, so a refusal cannot be put down to a folder that is merely missing.
            const Carpeta c = desdeAbierta ? abrirDebajo(abierta, f.ruta, true, ec)
                                           : abrirDebajo(raiz.ruta(), f.ruta, true, ec);
            EXPECT_FALSE(c) << f.ruta << (desdeAbierta ? " (from the open folder)" : "");
            EXPECT_EQ(ec, f.error) << f.ruta << ": " << ec.message();
        }
    }
    EXPECT_EQ(contenido(fuera.ruta()), (std::set<std::string>{"sub", "suyo.txt"})) << "nothing made outside";

    // Missing folders are made along the way and "." adds no level: "a/b/./c" becomes a/b and
    // a/b/c.
    const Carpeta hecha = abrirDebajo(raiz.ruta(), "a/b/./c", true, ec);
    ASSERT_TRUE(hecha) << ec.message();
    EXPECT_TRUE(fs::is_directory(raiz / "a/b/c"));
    // Opened again now that it is there: the same folder.
    const Carpeta otraVez = abrirDebajo(raiz.ruta(), "a/b/c", false, ec);
    ASSERT_TRUE(otraVez) << ec.message();
    struct stat una {
    }, otra{};
    ASSERT_EQ(::fstat(hecha.fd(), &una), 0);
    ASSERT_EQ(::fstat(otraVez.fd(), &otra), 0);
    // Both descriptors are still open, so an equal inode number means the same folder and not a
    // reused number.
    EXPECT_EQ(una.st_ino, otra.st_ino);
    const Carpeta desdeAbierta = abrirDebajo(abierta, "a/b/c", false, ec);
    ASSERT_TRUE(desdeAbierta) << ec.message();
    ASSERT_EQ(::fstat(desdeAbierta.fd(), &otra), 0);
    EXPECT_EQ(una.st_ino, otra.st_ino);
    // An empty path is the open folder itself, as a descriptor of its own.
    const Carpeta misma = abrirDebajo(abierta, "", false, ec);
    ASSERT_TRUE(misma) << ec.message();
    EXPECT_NE(misma.fd(), abierta.fd());
    EXPECT_FALSE(abrirDebajo(raiz.ruta(), "a/x", false, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(raiz / "a/x")) << "made without being asked to";

    // A missing tail is no link, so the answer is true. A link counts both as the last component
    // and in the middle of the path.
    EXPECT_TRUE(sinEnlacesDebajo(raiz.ruta(), "a/b/c/falta"));
    EXPECT_FALSE(sinEnlacesDebajo(raiz.ruta(), "a/enlace"));
    EXPECT_FALSE(sinEnlacesDebajo(raiz.ruta(), "a/enlace/suyo.txt"));
}

TEST(EscribirAtomicoEn, ReemplazaUnEnlaceSinSeguirloYNoDejaTemporales) {
    CarpetaTemporal raiz, fuera;
    escribir(fuera / "Option.ini", "de otro");
    fs::create_symlink(fuera / "Option.ini", raiz / "Option.ini");
    std::error_code ec;
    const Carpeta c = abrirDebajo(raiz.ruta(), "", false, ec);
    ASSERT_TRUE(c);
    // The result is the error, so false means the file was written. The new file takes the place
    // of the link itself.
    EXPECT_FALSE(escribirAtomicoEn(c, "Option.ini", "nuevo"));
    EXPECT_EQ(leer(fuera / "Option.ini"), "de otro");
    EXPECT_FALSE(fs::is_symlink(raiz / "Option.ini"));
    EXPECT_EQ(leerEstadoEn(c, "Option.ini", 100), "nuevo");

    // The folder has something in it, so the listing afterwards shows that the failed write left
    // it whole and removed its own temporary file.
    fs::create_directories(raiz / "carpeta/dentro");
    EXPECT_TRUE(escribirAtomicoEn(c, "carpeta", "no cabe")) << "a folder in the way is an error";
    EXPECT_EQ(contenido(raiz.ruta()), (std::set<std::string>{"Option.ini", "carpeta", "carpeta/dentro"}));
}

TEST(EscribirAtomicoEn, EnPiezasYUnFalloAMitadDejaLoQueHabia) {
    CarpetaTemporal raiz;
    std::error_code ec;
    const Carpeta c = abrirDebajo(raiz.ruta(), "", false, ec);
    ASSERT_TRUE(c);
    // This form hands the callback a sink and joins the pieces in order; an empty piece adds
    // nothing and does not end the content.
    EXPECT_FALSE(escribirAtomicoEn(c, "lista.json", [](const Salida& s) {
        s("{\"a\":");
        s("");
        s("1}");
    }));
    EXPECT_EQ(leerEstadoEn(c, "lista.json", 100), "{\"a\":1}");

    EXPECT_THROW(escribirAtomicoEn(c, "lista.json",
                                   [](const Salida& s) {
                                       // One piece has already gone out when the exception is
                                       // thrown. It must reach the caller unchanged, with the old
                                       // file still in place and the partial one gone.
                                       s("{\"b\":");
                                       throw std::bad_alloc();
                                   }),
                 std::bad_alloc);
    EXPECT_EQ(leerEstadoEn(c, "lista.json", 100), "{\"a\":1}");
    EXPECT_EQ(contenido(raiz.ruta()), (std::set<std::string>{"lista.json"})) << "a temporary file was left";
}

} // namespace
} // namespace brimharrow::plataforma
