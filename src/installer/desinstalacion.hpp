#pragma once
// Uninstalling: the game folder and the launcher's state files leave the install folder; nothing
// else there is touched, nothing is reached through a link, and the preferences and the session
// (kept elsewhere) stay.

#include <cstdint>

#include "installer/carpeta_instalacion.hpp"

namespace brimharrow {

// Removes the game from the install folder `carpeta` while holding its lock. The marker goes first,
// so one cut short is never taken for a finished install. Returns the bytes freed. Throws
// Fallo::abierto while the game runs, Fallo::otro when another run holds the folder, Fallo::disco
// naming what could not be removed (everything else is gone).
std::int64_t desinstalar(const CarpetaInstalacion& carpeta);

} // namespace brimharrow
