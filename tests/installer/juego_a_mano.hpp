#pragma once
// An installed game written straight into an install folder, without a server: the release's files
// under Juego/Brimharrow.app, a file of the player's in Juego, the marker, the fingerprint cache and
// the manifest cache, as a finished run leaves them.

#include <cstddef>
#include <filesystem>

#include "registros/registros.hpp"

namespace brimharrow::prueba {

// `archivos` data files of `tamano` bytes each, beside the executable and Info.plist. Returns the
// release's manifest.
Manifiesto instalarAMano(const std::filesystem::path& carpeta, int archivos, std::size_t tamano);

// Every file `m` lists is in `carpeta`'s game folder with its digest.
bool juegoCompleto(const std::filesystem::path& carpeta, const Manifiesto& m);

// The marker and every listed file with its digest: what the launcher takes for an install.
bool instalado(const std::filesystem::path& carpeta, const Manifiesto& m);

// Nothing of the game's is left: no game folder, no state file.
bool sinJuego(const std::filesystem::path& carpeta);

} // namespace brimharrow::prueba
