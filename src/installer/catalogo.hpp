#pragma once
// The remote catalog: the current release's manifest, validated, cached in the install folder.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "juego/juego.hpp"
#include "net/servidor.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

// The current release as the catalog found it: its manifest, and the mirrors its version document
// names (signed, or from the pinned release server).
struct VersionPublicada {
    Manifiesto manifiesto;
    std::vector<std::string> espejos;
    // When this release replaced another in the folder's manifest cache: the block indexes that one's
    // manifest bound, which the installed old versions' own indexes are checked against.
    decltype(Manifiesto::indices) indicesAnteriores;
};

// The current release of `juego`, judged as signed when the server's trust asks for signatures (see
// ComprobacionFirmas): the version document, its signatures and key list, then the manifest, whose
// bytes must be the ones the document names. The documents come from the release server; only when it
// cannot be reached, and only for signed releases, from a mirror (the server's own espejos, then those
// the folder remembers). With `carpeta`, what the folder accepted is raised once the manifest is in
// hand (confianza.json). Throws as manifiestoRemoto does, and Fallo::firma, Fallo::caducada.
VersionPublicada versionPublicada(const Servidor& servidor, const Juego& juego,
                                  const std::optional<std::filesystem::path>& carpeta, bool leerCache = true,
                                  std::stop_token parar = {});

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
