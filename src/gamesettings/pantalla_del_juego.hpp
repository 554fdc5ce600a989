#pragma once
// The game's display mode as recorded in its per-user settings file. The launcher only edits that
// file when the game has already recorded a screen setting in it; it never creates the file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gamesettings/ini.hpp"
#include "juego/juego.hpp"

namespace brimharrow {

class PantallaDelJuego {
  public:
    static constexpr std::string_view completa = "completa";
    static constexpr std::string_view ventana = "ventana";

    // The per-user settings of `juego`: its file below the application-support folder (the engine's
    // per-user data folder for the game), as that folder is now.
    explicit PantallaDelJuego(const Juego& juego);

    const std::filesystem::path& archivo() const { return archivo_; }

    // The per-user settings, or none when the file is missing or unreadable or its
    // [GRAPHIC SETTING] ScreenSet is not a non-zero integer. Never throws.
    std::optional<Ini> leer() const;

    // The mode the game will use ("ventana" when Window is a non-zero integer, "completa" otherwise),
    // or none when the per-user file is not usable. Never throws.
    std::optional<std::string> actual() const;

    // Records the mode as Window=1 ("ventana" exactly) or Window=0 in a usable per-user file, swapped
    // in atomically. Does nothing when the file is not usable; write failures are ignored.
    void poner(std::string_view modo) const;

  private:
    std::filesystem::path archivo_;
};

} // namespace brimharrow
