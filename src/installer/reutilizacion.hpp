#pragma once
// Reuse of local files: content that already exists elsewhere in the game folder (a file the release
// moved or renamed, or the same content under a second name) is copied into place instead of being
// downloaded.

#include <functional>

#include "installer/carpeta_instalacion.hpp"
#include "installer/cola.hpp"

namespace brimharrow {

class Corrida;

class Reutilizacion {
  public:
    // In the bundle of `carpeta`, counting what it puts in place in `corrida`; `seguir` is asked
    // between searches and copies, and false stops it with Cancelado. All three must outlive this.
    Reutilizacion(
        const CarpetaInstalacion& carpeta, Corrida& corrida,
        std::function<bool()> seguir = [] { return true; })
        : carpeta_(carpeta), corrida_(corrida), seguir_(std::move(seguir)) {}

    // Copies a local file with the content of each of `faltan` into place, through a partial file
    // hashed before it replaces anything; returns those that still have to be downloaded. A file at a
    // missing entry's own path (in any letter case) is never a candidate: it is what the entry
    // replaces. Files of transfers an earlier launcher left go on the way.
    Entradas reusar(Entradas faltan) const;

  private:
    const CarpetaInstalacion& carpeta_;
    Corrida& corrida_;
    std::function<bool()> seguir_;
};

} // namespace brimharrow
