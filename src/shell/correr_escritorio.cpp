// Starts the desktop launcher from its module. GTK and WebKitGTK are mapped only when a window is
// wanted: the console install run stays as small as the engine it drives. The module is linked
// against nothing of the launcher's own: it resolves the controller, the engine and the platform
// seam against this executable, which exports them.

#include "shell/correr_escritorio.hpp"

#include <dlfcn.h>

#include <cstdio>

#include "platform/plataforma.hpp"

namespace brimharrow {

int correrEscritorio(Arranque arranque) {
    auto modulo = plataforma::moduloEscritorio();
    if (!modulo) {
        std::fputs(
            "brimharrow: the desktop module (brimharrow-escritorio.so) is missing from this installation\n",
            stderr);
        return 2;
    }
    // Resolved at once: a module that does not match this launcher fails here, with the reason.
    void* biblioteca = ::dlopen(modulo->c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entrada =
        biblioteca ? reinterpret_cast<EntradaModuloEscritorio>(::dlsym(biblioteca, entradaModuloEscritorio))
                   : nullptr;
    if (!entrada) {
        std::fprintf(stderr, "brimharrow: the desktop module %s could not be loaded: %s\n", modulo->c_str(),
                     ::dlerror());
        return 2;
    }
    // Never unloaded: GTK keeps threads and type registrations for the life of the process.
    return entrada(&arranque);
}

} // namespace brimharrow
