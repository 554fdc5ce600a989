#pragma once
// The remote catalog: the current release's manifest, validated, cached in the install folder.

#include <filesystem>
#include <optional>
#include <stop_token>

#include "juego/juego.hpp"
#include "net/servidor.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

// The validated manifest of the server's current release of `juego`, for the game's platform. With
// `carpeta` (an install folder), it is cached in its manifiesto.json and taken from there while the
// release is unchanged; without `leerCache`
// the cached copy is not trusted (a repair): the manifest is fetched and the cache written anew.
// Throws Fallo::red (the server, its documents), Fallo::otro (a path or digest the installer must
// not use) or Cancelado (a stop request on `parar`).
Manifiesto manifiestoRemoto(const Servidor& servidor, const Juego& juego,
                            const std::optional<std::filesystem::path>& carpeta, bool leerCache = true,
                            std::stop_token parar = {});

} // namespace brimharrow
