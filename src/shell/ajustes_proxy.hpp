#pragma once
// The player's proxy setting, kept apart from the preferences because it may hold a password: one
// owner-only JSON file beside them ("proxy.json": "modo", "url", "usuario", "clave").

#include <filesystem>
#include <optional>

#include "net/proxies.hpp"

namespace brimharrow::AjustesProxy {

// Beside the preferences file `preferencias`.
std::filesystem::path archivoJunto(const std::filesystem::path& preferencias);

// The stored choice; none when the file is missing or unreadable (a link, too large, not JSON, or an
// address leerProxy refuses).
std::optional<EleccionProxy> leer(const std::filesystem::path& archivo);

// Stores the choice through a temporary file made owner-only (0600) before anything is written to
// it, renamed into place; creates the folder. False when it could not be written.
bool guardar(const std::filesystem::path& archivo, const EleccionProxy& eleccion);

} // namespace brimharrow::AjustesProxy
