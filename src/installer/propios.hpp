#pragma once
// What the launcher owns in an install folder: the game folder and the state files beside it. The
// player's other files there are never the launcher's to remove or carry along.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/cerrojo.hpp"
#include "platform/debajo.hpp"

namespace brimharrow {

inline constexpr std::string_view carpetaDelJuego = "Juego";
// The launcher's state files, the game's marker last: a copy that has it has everything else.
inline constexpr std::array<std::string_view, 4> archivosDeEstado = {"manifiesto.json", "huellas.json",
                                                                     "instalando.json", "instalado.json"};

// Bytes the game takes in the install folder: the game folder's regular files and the state files,
// links neither followed nor counted. 0 when there is no install or the folder cannot be opened.
std::int64_t espacioDelJuego(const std::filesystem::path& carpeta);
std::int64_t espacioDelJuego(const plataforma::Carpeta& carpeta);

// Its two parts: the game folder (a walk of every file, the costly part, which only an install, a
// repair, a move or the player changes) and the state files (which a check may rewrite).
struct Ocupacion {
    std::int64_t juego = 0;
    std::int64_t estado = 0;
};
// Each part measured when asked for; the game folder's left at 0 otherwise.
Ocupacion ocupacion(const std::filesystem::path& carpeta, bool conJuego);

// Whether the folder holds a game or an install's state (an interrupted one too).
bool tieneInstalacion(const std::filesystem::path& carpeta);

// The install folder's lock, as a run takes it (Instalador::archivoCerrojo). Throws
// Fallo::otro ("carpeta en uso por otro lanzador: <carpeta>") when another run holds it, Fallo::disco
// when it cannot be taken.
plataforma::Cerrojo tomarCerrojo(const std::filesystem::path& carpeta);

// The install folder itself (links in its own path followed: it is the folder the player chose).
// Throws Fallo::disco when it cannot be opened.
plataforma::Carpeta abrirCarpeta(const std::filesystem::path& carpeta);

} // namespace brimharrow
