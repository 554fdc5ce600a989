#include "installer/desinstalacion.hpp"

#include <string>

#include "fallos/fallo.hpp"
#include "installer/arbol.hpp"
#include "installer/instalador.hpp"
#include "installer/propios.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

std::int64_t desinstalar(const fs::path& carpeta) {
    const auto cerrojo = tomarCerrojo(carpeta);
    if (Instalador::crear(carpeta, {}, Juego::brimharrow())->juegoAbierto()) throw Fallo::abierto();
    const auto abierta = abrirCarpeta(carpeta);
    const std::int64_t liberados = espacioDelJuego(abierta);

    std::error_code primero;
    fs::path donde;
    auto quitar = [&](std::string_view nombre) {
        if (auto ec = arbol::borrar(abierta, std::string(nombre)); ec && !primero) {
            primero = ec;
            donde = carpeta / nombre;
        }
    };
    quitar("instalado.json");
    quitar(carpetaDelJuego);
    for (auto nombre : archivosDeEstado)
        quitar(nombre);
    if (primero) throw Fallo::disco(donde, primero);
    return liberados;
}

} // namespace brimharrow
