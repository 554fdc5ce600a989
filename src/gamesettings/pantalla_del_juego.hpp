#pragma once
// The game's display mode as recorded in its per-user settings file. The launcher only edits that
// file when the game has already recorded a screen setting in it; it never creates the file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gamesettings/ini.hpp"

namespace brimharrow::PantallaDelJuego {

inline constexpr std::string_view completa = "completa";
inline constexpr std::string_view ventana = "ventana";

// The application-support folder + DefaultCompany/Brimharrow/Option.ini (the engine's per-user
// data folder for this game).
std::filesystem::path archivoUsuario();

// The per-user settings, or none when the file is missing or unreadable or its
// [GRAPHIC SETTING] ScreenSet is not a non-zero integer. Never throws.
std::optional<Ini> leer();

// The mode the game will use ("ventana" when Window is a non-zero integer, "completa" otherwise),
// or none when the per-user file is not usable. Never throws.
std::optional<std::string> actual();

// Records the mode as Window=1 ("ventana" exactly) or Window=0 in a usable per-user file, swapped
// in atomically. Does nothing when the file is not usable; write failures are ignored.
void poner(std::string_view modo);

} // namespace brimharrow::PantallaDelJuego
