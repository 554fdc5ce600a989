#pragma once
// The game's quest language, as recorded in the settings file of the game folder ("Juego/Option.ini"),
// the twin of the display mode of PantallaDelJuego.

#include <filesystem>
#include <string_view>

namespace brimharrow::IdiomaDelJuego {

// The settings file of the game folder `juego`.
std::filesystem::path archivo(const std::filesystem::path& juego);

// Writes the quest language ("es" exactly: Spanish; anything else: English) into juego/Option.ini,
// keeping every other line of the file; creates the file and the folder `juego` when missing (the
// folder above it must exist). A file that is already as wanted is not written. Throws Fallo::disco
// naming the file when it cannot be read (too large, not a regular file, a link) or written, or naming
// `juego` when that is a link (never written through); then everything is left as it was.
void poner(const std::filesystem::path& juego, std::string_view idioma);

} // namespace brimharrow::IdiomaDelJuego
