#include "entry/modo_prueba.hpp"

#include <cstdio>
#include <memory>

#include "entry/corrida_consola.hpp"
#include "entry/impresora.hpp"
#include "installer/instalador.hpp"
#include "net/red.hpp"

namespace brimharrow {

int modoPrueba(const ModoPrueba& modo, Servidor servidor, Juego juego) {
    // Each line reaches a pipe or a log as soon as it is complete.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Shared with the progress callback, which the installer may still hold after the run.
    auto impresora = std::make_shared<ImpresoraProgreso>();
    if (!modo.avisoLimite.empty()) std::fprintf(stderr, "brimharrow: %s\n", modo.avisoLimite.c_str());
    servidor.red->limitar(modo.limite);
    const auto instalador = Instalador::crear(modo.carpeta, servidor, std::move(juego));
    instalador->alProgreso = [impresora](const Progreso& p) { impresora->imprimir(p); };
    return correrPrueba([&] { instalador->instalar(modo.idioma, modo.reparar); },
                        [&] { return instalador->versionInstalada(); }, *impresora);
}

} // namespace brimharrow
