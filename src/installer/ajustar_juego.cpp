/*
 * Hands the language to an IdiomaDelJuego built from this installer's game and folder.
 */
#include "gamesettings/idioma_del_juego.hpp"
#include "installer/instalador.hpp"

namespace brimharrow {

void Instalador::ajustarJuego(const std::string& idioma) const {
    IdiomaDelJuego(juego_, carpeta_).poner(idioma);
}

} // namespace brimharrow
