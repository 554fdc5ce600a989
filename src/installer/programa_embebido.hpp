#pragma once
// The game's executable the launcher carries (its resources folder "programa"), for releases
// published without it: it goes into a game only when the game's data is of the very engine version
// it was built for.

#include <optional>
#include <string>

#include "installer/carpeta_instalacion.hpp"

namespace brimharrow {

struct ProgramaEmbebido {
    std::string bytes;
    std::string versionUnity;

    // The launcher's own, read once from its resources folder; none when it has none.
    static const std::optional<ProgramaEmbebido>& delLanzador();
};

// Puts `embebido` at the executable of `carpeta`'s game when the game's engine version is the one it
// was built for and the file there is missing or empty, or (`reparar`) holds other bytes; whatever
// executable stays gets the execute permission. Throws Fallo::programa when no usable executable is
// left, Fallo::disco when it cannot be written.
void ponerPrograma(const CarpetaInstalacion& carpeta, bool reparar,
                   const std::optional<ProgramaEmbebido>& embebido = ProgramaEmbebido::delLanzador());

} // namespace brimharrow
