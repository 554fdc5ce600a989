#include "installer/origen_contenidos.hpp"

#include "net/red.hpp"
#include "net/reintentos.hpp"
#include "registros/indice_bloques.hpp"

namespace brimharrow {

OrigenContenidos::OrigenContenidos(Servidor servidor, const Juego& juego)
    : servidor_(std::move(servidor)), juego_(juego) {}

std::string OrigenContenidos::url(std::string_view sha256, Pieza pieza) const {
    std::string ruta = juego_.archivo(sha256);
    if (pieza == Pieza::indice) ruta += bloques::sufijo;
    return servidor_.en(ruta);
}

void OrigenContenidos::pedir(std::string_view sha256, Pieza pieza, Peticion peticion,
                             Sumidero& sumidero) const {
    peticion.url = url(sha256, pieza);
    servidor_.red->pedir(std::move(peticion), sumidero);
}

void OrigenContenidos::pedirUnaVez(std::string_view sha256, Pieza pieza, Peticion peticion,
                                   Sumidero& sumidero) const {
    Reintentos{}.correr([&](const Intento& i) {
        peticion.conexionNueva = i.conexionNueva;
        pedir(sha256, pieza, peticion, sumidero);
        return true;
    });
}

void OrigenContenidos::rechazado(std::string_view) const {}

std::chrono::milliseconds OrigenContenidos::pausaEntreIntentos() const {
    return servidor_.red->plazos().reintento;
}

} // namespace brimharrow
