#pragma once
// The game's quest language, as recorded in the settings file of the game folder ("Juego/Option.ini"),
// the twin of the display mode of PantallaDelJuego.

#include <filesystem>
#include <string_view>

#include "juego/juego.hpp"

namespace brimharrow {

class IdiomaDelJuego {
  public:
    // The settings file of the game folder of `juego` in the install folder `instalacion`.
    IdiomaDelJuego(const Juego& juego, const std::filesystem::path& instalacion);

    const std::filesystem::path& archivo() const { return archivo_; }

    // Writes the quest language ("es" exactly: Spanish; anything else: English) into the file,
    // keeping every other line of it; creates the file and the game folder when missing (the install
    // folder must exist). A file that is already as wanted is not written. Throws Fallo::disco naming
    // the file when it cannot be read (too large, not a regular file, a link) or written, or naming the
    // game folder when that is a link (never written through); then everything is left as it was.
    void poner(std::string_view idioma) const;

  private:
    std::filesystem::path carpeta_; // the game folder
    std::filesystem::path archivo_;
};

} // namespace brimharrow
