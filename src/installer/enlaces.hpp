#pragma once
// The game folder is the installer's own: nothing is read, written, deleted or changed through a
// symbolic link inside it.

#include <filesystem>
#include <string>
#include <vector>

namespace brimharrow {

// Removes every symbolic link standing at `raiz`/`ruta` or at one of its folders below `raiz`, for
// each relative path (the link itself, never what it points to): what the release puts there is
// then created as a real file or folder. `raiz` itself is left alone. Errors are ignored (a link
// that cannot be removed makes the write through it fail later, inside `raiz`).
void quitarEnlaces(const std::filesystem::path& raiz, const std::vector<std::string>& rutas);

// Whether `ruta` and every folder between `raiz` and it are real (no symbolic link on the way).
// `ruta` must be `raiz` or below it.
bool sinEnlaces(const std::filesystem::path& raiz, const std::filesystem::path& ruta);

} // namespace brimharrow
