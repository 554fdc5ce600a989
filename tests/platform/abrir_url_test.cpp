/*
 * Checks how abrirUrl starts xdg-open, using a shell script put in its place. SetUp writes the
 * script and points PATH at its folder; the script records its arguments, streams and descriptor
 * 100, and the tests wait for that record and compare it. PATH belongs to the whole process, so
 * TearDown puts it back after each test.
 */
#include "platform/abrir_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace brimharrow::plataforma {
namespace {

// A PATH holding only a stand-in xdg-open that records how it was started.
class AbrirUrl : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* p = std::getenv("PATH")) pathOriginal_ = p;
        registro_ = carpeta_ / "registro.txt";
        fs::path guion = carpeta_ / "bin" / "xdg-open";
        // The script sets its own PATH because the inherited one holds only its folder, where
        // readlink, ls and mv would not be found. It reads the streams before the braces, whose
        // redirection would make descriptor 1 the record itself.
        prueba::escribir(guion, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                "flujos=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done;\n"
                                "  echo \"$flujos\";\n"
                                "  ls /proc/$$/fd/100 2>/dev/null || echo sin-100; } > '" +
                                    registro_.string() +
                                    ".parte'\n"
                                    "mv '" +
                                    registro_.string() + ".parte' '" + registro_.string() + "'\n");
        ::chmod(guion.c_str(), 0755);
        ::setenv("PATH", (carpeta_ / "bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", pathOriginal_.c_str(), 1); }

    // What the stand-in recorded, once it has (it renames its record into place whole).
    std::string esperarRegistro() {
        // A record already present ends the wait at once, so this tells of one start per test.
        prueba::esperarHasta([&] { return fs::exists(registro_); });
        return prueba::leer(registro_);
    }

    prueba::CarpetaTemporal carpeta_;
    fs::path registro_;
    std::string pathOriginal_;
};

TEST_F(AbrirUrl, LaDireccionEsUnSoloArgumentoSinShellNiDescriptoresHeredados) {
    // A descriptor without close-on-exec, as a listening socket would be.
    int heredable = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 100);
    // F_DUPFD gives the lowest free number from 100 up, and the script looks for exactly 100.
    ASSERT_EQ(heredable, 100);
    const std::string url = "https://cuentas.example/auth?a=1&b=$(touch%20x);c 'd'";
    EXPECT_TRUE(abrirUrl(url));
    EXPECT_EQ(esperarRegistro(), "1\n[" + url + "]\n/dev/null\n/dev/null\n/dev/null\nsin-100\n");
    ::close(heredable);
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(AbrirUrl, SoloDireccionesWebYFallaEnSilencioSinXdgOpen) {
    for (const char* url : {"file:///etc/passwd", "--help", "javascript:alert(1)", "http:/", ""})
        EXPECT_FALSE(abrirUrl(url)) << url;
    EXPECT_TRUE(abrirUrl("HTTP://127.0.0.1:1/"));
    EXPECT_NE(esperarRegistro(), "");

    ::setenv("PATH", (carpeta_ / "vacia").c_str(), 1);
    EXPECT_FALSE(abrirUrl("http://127.0.0.1:1/"));
}

} // namespace
} // namespace brimharrow::plataforma
