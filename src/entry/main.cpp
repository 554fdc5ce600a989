#include <cstdio>
#include <cstdlib>
#include <variant>

#include "entry/linea_comandos.hpp"
#include "entry/modo_prueba.hpp"

int main(int argc, char** argv) {
    const brimharrow::Modo modo = brimharrow::elegirModo(argc, argv);
    if (const auto* prueba = std::get_if<brimharrow::ModoPrueba>(&modo)) {
        const int estado = brimharrow::modoPrueba(*prueba);
        // Process-wide clients may still have threads running; nothing needs tearing down, so skip
        // static destructors and leave with the flushed output.
        std::fflush(nullptr);
        std::_Exit(estado);
    }
    std::fputs("brimharrow: the desktop interface is not available in this build; "
               "use --prueba CARPETA [IDIOMA] [--reparar] for a console install or repair\n",
               stderr);
    return 2;
}
