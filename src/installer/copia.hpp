#pragma once
// The game folder copied to another file system, every listed file checked against the release's
// digest from the very bytes written, so the copy is verified without reading it back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "platform/debajo.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

struct Copiado {
    // The fingerprint cache of the copy: each listed file whose content matched its digest, as it
    // now stands in the destination.
    Huellas huellas;
    // Listed files whose source did not match the release (damaged before the move, as the cache
    // could not vouch): copied as they were, left out of `huellas` so the next check fetches them.
    int danados = 0;
};

// Copies the tree `nombre` of `origen` to the new folder `nombreDestino` of `destino` (which must
// not exist): folders and regular files with their permission bits; links and special files are left
// behind, never followed. A file below "Brimharrow.app/" that the manifest `m` lists is hashed as it
// is copied; when `cache` (the source's fingerprint cache) vouched for the source and the bytes still
// differ, the copy went wrong: Fallo::disco. `avance` is told the bytes of each block written, and
// (0, true) after each file.
// Throws Fallo::disco, Fallo::espacio(0, 0) for a full disk (the caller knows the figures) and
// Cancelado when `parar` fires; what was copied stays for the caller to remove.
Copiado copiarJuego(const plataforma::Carpeta& origen, const std::string& nombre,
                    const plataforma::Carpeta& destino, const std::string& nombreDestino, const Manifiesto& m,
                    const Huellas& cache, const std::function<void(std::int64_t, bool)>& avance,
                    std::stop_token parar = {});

} // namespace brimharrow
