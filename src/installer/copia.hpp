#pragma once
// The game folder copied to another file system, every release file checked against its digest from
// the very bytes written, so the copy is verified without reading it back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "juego/juego.hpp"
#include "platform/debajo.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

struct Copiado {
    // The fingerprint cache of the copy: each release file whose content matched its digest, as it
    // now stands in the destination.
    Huellas huellas;
    // Listed files the cache did not vouch for whose source did not match the release (damaged before
    // the move): copied as they were, left out of `huellas` so the next check fetches them.
    int danados = 0;
};

// Copies the game folder of `juego` in `origen` (an install folder, open) into the open, empty folder
// `raiz` (named `nombreRaiz` in failures): folders and regular files with their permission
// bits; links and special files are left behind, never followed. A file of the game's bundle is hashed
// as it is copied when `cache` (the source's fingerprint cache) vouches for the source as it stands,
// or the manifest `m` lists it. The
// cache's digest comes first, so the installed release is checked even when `m` is a newer one: bytes
// that differ from what the cache vouched for mean the copy went wrong (Fallo::disco). `avance` is told
// the bytes of each block written, and (0, true) after each file.
// Throws Fallo::disco, Fallo::espacio(0, 0) for a full disk (the caller knows the figures) and
// Cancelado when `parar` fires; what was copied stays for the caller to remove.
Copiado copiarJuego(const plataforma::Carpeta& origen, const Juego& juego, const plataforma::Carpeta& raiz,
                    const std::string& nombreRaiz, const Manifiesto& m, const Huellas& cache,
                    const std::function<void(std::int64_t, bool)>& avance, std::stop_token parar = {});

} // namespace brimharrow
