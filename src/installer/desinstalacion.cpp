/*
 * Uninstalls under the folder's lock: every check that can refuse comes before the first removal,
 * and the removals then go through one opened folder handle, carrying on past failures so that the
 * first error is thrown at the end.
 */
#include "installer/desinstalacion.hpp"

#include <string>

#include "fallos/fallo.hpp"
#include "installer/arbol.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

std::int64_t desinstalar(const CarpetaInstalacion& carpeta) {
    const auto cerrojo = carpeta.tomarCerrojo();
    if (carpeta.juegoAbierto()) throw Fallo::abierto();
    const auto abierta = carpeta.abrir();
    // What is mounted inside the game folder is not the game's: refused before anything goes.
    if (auto montaje = arbol::montajeDentro(abierta, carpeta.juego().carpeta))
        throw Fallo::otro("hay otro sistema de archivos montado dentro del juego: " +
                          (carpeta.ruta() / *montaje).string());
    // Measured before the removals, while there is still something to count.
    const std::int64_t liberados = carpeta.espacioDelJuego(abierta);

    std::error_code primero;
    fs::path donde;
    auto quitar = [&](std::string_view nombre) {
        // Only the first failure is kept: if the game folder and then a state file fail, the error
        // names the game folder.
        if (auto ec = arbol::borrar(abierta, std::string(nombre)); ec && !primero) {
            primero = ec;
            donde = carpeta.ruta() / nombre;
        }
    };
    quitar(CarpetaInstalacion::archivoMarca);
    quitar(carpeta.juego().carpeta);
    for (auto nombre : CarpetaInstalacion::archivosDeEstado)
        quitar(nombre);
    if (primero) throw Fallo::disco(donde, primero);
    return liberados;
}

} // namespace brimharrow
