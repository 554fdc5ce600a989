#pragma once
// The state files that list every file of the release (the fingerprint cache, the saved manifest),
// decoded while they are read: their text is never held whole. As plataforma::leerEstado, only a
// regular file of the folder's own is read (a final link is not followed, nothing blocks), and past
// Ajustes::limiteLista bytes it counts as unreadable; so does anything that does not decode.

#include <filesystem>
#include <optional>

#include "registros/registros.hpp"

namespace brimharrow {

// `lista`: the release's list the cache is read against, which must outlive it (Huellas::vincular).
std::optional<Huellas> leerHuellas(const std::filesystem::path& archivo,
                                   const ListaArchivos* lista = nullptr);
std::optional<ManifiestoGuardado> leerManifiestoGuardado(const std::filesystem::path& archivo);

} // namespace brimharrow
