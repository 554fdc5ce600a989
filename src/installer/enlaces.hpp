#pragma once
// The game folder is the installer's own: nothing is read, written, deleted or changed through a
// symbolic link inside it.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/debajo.hpp"

namespace brimharrow {

// Whether `ruta` and every folder between `raiz` and it are real (no symbolic link on the way).
// `ruta` must be `raiz` or below it.
bool sinEnlaces(const std::filesystem::path& raiz, const std::filesystem::path& ruta);

// ---- Writing below the install folder ---------------------------------------------------------
// Every write of a run goes through a folder opened below the install folder `raiz` without
// following links (plataforma::abrirDebajo), then by name in it: a folder swapped for a link after
// the sweep above cannot take a write outside.

// The folder that holds the release path `ruta` of the bundle `app`, opened (and made when missing)
// below `raiz`; `app` not below `raiz` is its own root. Throws Fallo::disco naming the folder.
plataforma::Carpeta carpetaDe(const std::filesystem::path& raiz, const std::filesystem::path& app,
                              std::string_view ruta);
// The same with `raiz` already open as `abierta` (a phase that writes many files opens it once).
plataforma::Carpeta carpetaDe(const plataforma::Carpeta& abierta, const std::filesystem::path& raiz,
                              const std::filesystem::path& app, std::string_view ruta);

// Whatever stands at `ruta`'s name in the open folder and is not a regular file (a link, a FIFO, a
// folder) goes, the link itself and never what it points to. Errors are ignored.
void despejar(const plataforma::Carpeta& carpeta, const std::filesystem::path& ruta);

// Removes the file (or link) at `ruta`'s name in the open folder. Errors are ignored.
void borrarEn(const plataforma::Carpeta& carpeta, const std::filesystem::path& ruta);

// Sets the permission bits of the regular file at `ruta`'s name in the open folder (a link or
// anything else is left alone). Errors are ignored.
void permisosEn(const plataforma::Carpeta& carpeta, const std::filesystem::path& ruta, unsigned modo);

// Removes the file (or link) at `app`/`ruta`, reaching it through folders opened below `raiz` as
// carpetaDe does, never through a link. Errors are ignored: it stays.
void borrarDebajo(const std::filesystem::path& raiz, const std::filesystem::path& app, std::string_view ruta);

// Renames `de` over `a`, both named in the open folder: a file is replaced in one step, an empty
// folder in the way goes first. Anything else throws Fallo::disco naming `a`.
void ponerEnSuSitio(const plataforma::Carpeta& carpeta, const std::filesystem::path& de,
                    const std::filesystem::path& a);

} // namespace brimharrow
