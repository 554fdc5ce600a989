// A stand-in for the game in sample and test releases: a native program placed at
// Contents/MacOS/Brimharrow. It says which launch variables it received (never their values, which
// hold the launch permission), optionally records them for tests, and runs until it is closed.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t cerrar = 0;
void alCerrar(int) {
    cerrar = 1;
}

constexpr const char* variables[] = {"BRIMHARROW_LANZADOR", "BRIMHARROW_PERMISO", "BRIMHARROW_CUENTA",
                                     "BRIMHARROW_PANTALLA"};
} // namespace

int main() {
    std::signal(SIGTERM, alCerrar);
    std::signal(SIGINT, alCerrar);
    std::printf("Brimharrow (juego de muestra) en marcha\n");
    for (const char* v : variables)
        std::printf("  %s %s\n", v, std::getenv(v) ? "recibida" : "ausente");
    std::fflush(stdout);

    // Tests name a file to receive the variables as NAME=VALUE lines.
    if (const char* registro = std::getenv("BRIMHARROW_JUEGO_REGISTRO")) {
        std::ofstream f(registro);
        for (const char* v : variables)
            if (const char* valor = std::getenv(v)) f << v << '=' << valor << '\n';
    }
    while (!cerrar)
        ::pause();
    return 0;
}
