#pragma once
// Reuse of local files: content that already exists elsewhere in the game folder (a file the release
// moved or renamed, or the same content under a second name) is copied into place instead of being
// downloaded.

#include <stop_token>

#include "installer/carpeta_instalacion.hpp"
#include "installer/cola.hpp"

namespace brimharrow {

class Corrida;

class Reutilizacion {
  public:
    // In the bundle of `carpeta`, counting what it puts in place in `corrida` (both must outlive
    // this); a stop requested on `parar` (the run's) is looked for between searches and copies, and
    // stops it with Cancelado.
    Reutilizacion(const CarpetaInstalacion& carpeta, Corrida& corrida, std::stop_token parar = {})
        : carpeta_(carpeta), corrida_(corrida), parar_(std::move(parar)) {}

    // Copies a local file with the content of each of `faltan` into place, through a partial file
    // hashed before it replaces anything; returns those that still have to be downloaded. A file at a
    // missing entry's own path (in any letter case) is never a candidate: it is what the entry
    // replaces. Files of transfers an earlier launcher left go on the way.
    Entradas reusar(Entradas faltan) const;

  private:
    const CarpetaInstalacion& carpeta_;
    Corrida& corrida_;
    const std::stop_token parar_;
};

} // namespace brimharrow
