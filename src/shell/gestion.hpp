#pragma once
// Managing the install from the settings: another folder chosen while a game is installed (the page
// is asked whether to move the game there, or take the folder as it is), the move itself, the
// uninstall, and a move that a crash or a kill cut short, finished or rolled back at the next start.
// The moves and the uninstall run on the controller's threads; what they end in is the
// controller's to tell.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "installer/carpeta_instalacion.hpp"
#include "registros/registros.hpp"
#include "shell/preferencias.hpp"
#include "shell/trabajos.hpp"

namespace brimharrow {

class Gestion {
  public:
    Gestion(Trabajos& fondo, Preferencias preferencias, std::function<void(const std::string&)> anotar)
        : fondo_(fondo), preferencias_(std::move(preferencias)), anotar_(std::move(anotar)) {}

    // At start, before anything else uses the folder: a move of `origen` cut short is finished (the
    // install folder preference follows the game) or rolled back. What the page is told about it
    // waits for tomarAviso().
    void retomar(const CarpetaInstalacion& origen);
    std::optional<nlohmann::json> tomarAviso() { return std::exchange(aviso_, std::nullopt); }

    // The "eleccion" message for `destino`, chosen while the game of `origen` (taking `ocupa` bytes)
    // is installed: whether a game is there, and what would refuse a move there. The folder is kept
    // for the page's answer.
    nlohmann::json preguntar(const CarpetaInstalacion& origen, const std::filesystem::path& destino,
                             std::int64_t ocupa);
    // The folder the page was asked about, once: none when there is none (or it was taken).
    std::optional<std::filesystem::path> tomarElegida() { return std::exchange(elegida_, std::nullopt); }

    // Moves the game of `origen` to `destino` (the manifest checks what the fingerprint cache cannot
    // vouch for). Once the game is whole there the preference follows, and only then is the move
    // forgotten. `fin` (main thread) hears of its failure, or none.
    void mudar(const CarpetaInstalacion& origen, const std::filesystem::path& destino, Manifiesto m,
               std::function<void(const Progreso&)> alProgreso, std::function<void(std::exception_ptr)> fin);
    // Removes the game and the state files of `carpeta`; `fin` hears the bytes freed, or the failure.
    void desinstalar(const CarpetaInstalacion& carpeta,
                     std::function<void(std::int64_t liberados, std::exception_ptr)> fin);

  private:
    Trabajos& fondo_;
    Preferencias preferencias_;
    std::function<void(const std::string&)> anotar_;
    std::optional<std::filesystem::path> elegida_;
    std::optional<nlohmann::json> aviso_;
};

} // namespace brimharrow
