// Starts the desktop launcher from its module. GTK and WebKitGTK are mapped only when a window is
// wanted: the console install run stays as small as the engine it drives.

#include <dlfcn.h>

#include <cstdio>

#include "platform/plataforma.hpp"
#include "shell/escritorio.hpp"

namespace brimharrow {

int correrEscritorio(std::optional<Captura> captura, std::vector<std::string> argumentos) {
    auto modulo = plataforma::moduloEscritorio();
    if (!modulo) {
        std::fputs(
            "brimharrow: the desktop module (brimharrow-escritorio.so) is missing from this installation\n",
            stderr);
        return 2;
    }
    // Resolved at once: a module that does not match this launcher fails here, with the reason.
    void* biblioteca = ::dlopen(modulo->c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entrada = int (*)(std::optional<Captura>*, std::vector<std::string>*);
    auto entrada =
        biblioteca ? reinterpret_cast<Entrada>(::dlsym(biblioteca, "brimharrow_correr_escritorio")) : nullptr;
    if (!entrada) {
        std::fprintf(stderr, "brimharrow: the desktop module %s could not be loaded: %s\n", modulo->c_str(),
                     ::dlerror());
        return 2;
    }
    // Never unloaded: GTK keeps threads and type registrations for the life of the process.
    return entrada(&captura, &argumentos);
}

} // namespace brimharrow
