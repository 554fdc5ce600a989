#pragma once
// Whole folder trees below an open folder, reached through descriptors one level at a time and never
// through a symbolic link: a link met on the way is the link itself (removed as a file, never
// entered, never counted), so removing or measuring the game folder cannot reach outside it. Nor
// does a walk cross into another file system: a folder or file mounted inside the tree (a bind mount
// of the player's documents, a shared drive) is its top only, never entered, counted or removed.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/debajo.hpp"

namespace brimharrow::arbol {

// What a walk shows of each item: its path relative to the tree's top, the open folder that holds
// it, its name there and what lstat says of it.
struct Elemento {
    const std::filesystem::path& relativa;
    const plataforma::Carpeta& carpeta;
    const std::string& nombre;
    const struct stat& st;
    // The top of another mount (its own file system, or another mount of this one): never entered.
    bool montaje = false;
};

// Visits every item below the folder `nombre` of `padre`, parents before their contents; links,
// other special files and mount points are visited but never entered. A folder that cannot be opened or read
// is skipped; `ec` keeps the first such error. Nothing at `nombre` is no error.
void recorrer(const plataforma::Carpeta& padre, const std::string& nombre,
              const std::function<void(const Elemento&)>& visitar, std::error_code& ec);

// Bytes of the regular files of the tree (a regular file at `nombre` counts itself), what is mounted
// inside left out; 0 when nothing is there.
std::int64_t tamano(const plataforma::Carpeta& padre, const std::string& nombre);

// Removes whatever stands at `nombre` in `padre`: a folder with everything in it, a file or a link
// (the link, not what it points to). Nothing there is no error; otherwise the first error met, after
// removing all it could. A mount point met on the way is neither entered nor removed (EBUSY).
std::error_code borrar(const plataforma::Carpeta& padre, const std::string& nombre);

// The first mount point at or below `nombre` in `padre` (relative to `padre`, `nombre` first); none
// when the tree lies wholly on the mount of `padre`.
std::optional<std::filesystem::path> montajeDentro(const plataforma::Carpeta& padre,
                                                   const std::string& nombre);

// Whether `ruta` (not followed when a link) lies on another mount than the folder `base`; false when
// either cannot be looked at.
bool enOtroMontaje(const std::filesystem::path& base, const std::filesystem::path& ruta);

} // namespace brimharrow::arbol
