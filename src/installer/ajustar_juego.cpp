/*
 * Records the chosen quest language in the game folder of this install.
 */
#include "gamesettings/idioma_del_juego.hpp"
#include "installer/instalador.hpp"

namespace brimharrow {

void Instalador::ajustarJuego(const std::string& idioma) const {
    IdiomaDelJuego::poner(carpeta_ / "Juego", idioma);
}

} // namespace brimharrow
