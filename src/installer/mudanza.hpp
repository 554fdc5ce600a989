#pragma once
// Moving the installed game to another install folder. Within one file system the game folder and
// the state files are renamed; to another one they are copied, every listed file verified against its
// digest, and the source removed once the copy is complete. Both folders stay locked throughout.
//
// A journal in the source folder, replaced atomically before each step that cannot be undone, says
// where the move stands, so a move cut short (crash, kill, full disk) leaves the game complete in
// exactly one of the two folders and the next start finishes it or rolls it back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "installer/carpeta_instalacion.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

struct OpcionesMudanza {
    // Copy even within one file system, as a move to another one does.
    bool copiar = false;
    // Told how the move goes, as an install's run is (phase "reusa": local files copied).
    std::function<void(const Progreso&)> alProgreso;
    std::stop_token parar;
};

// The journal's name in the source install folder.
inline constexpr const char* archivoMudanza = ".mudanza";

// Moves the game of the install folder `origen` to `destino` (made when missing). A copy is checked
// against the source's fingerprint cache, and against the manifest `m` (the installed release's, or a
// newer one) for the files the cache cannot vouch for. Returns once the game is complete in `destino`;
// the journal then stays in `origen` saying so until olvidarMudanza(origen.ruta()), which the caller
// calls once the preference names `destino`. Refused, with nothing changed: Fallo::otro when the target is
// the source or inside it, already holds a game, is not empty, or a move is pending; Fallo::espacio
// when it lacks room; Fallo::abierto while the game runs. A failure midway (Fallo::disco,
// Fallo::espacio for a full disk, Cancelado) leaves the game where it was, the target as it found it.
void mudar(const CarpetaInstalacion& origen, const std::filesystem::path& destino, const Manifiesto& m,
           const OpcionesMudanza& opciones = {});

// What stands in the way of a move, seen before trying it (mudar checks again under the folders'
// locks): "dentro" (the target is the game's folder or below it), "juego" (it holds a game or a half
// install), "noVacia" (it holds other files), "espacio" (on another file system, with fewer free bytes
// than the game takes: `necesita`, `libre`).
struct Impedimento {
    std::string motivo;
    std::int64_t necesita = 0;
    std::int64_t libre = 0;
};

// Why the game of `origen`, taking `ocupa` bytes, cannot move to `destino`; none when nothing is in
// the way. Changes nothing.
std::optional<Impedimento> impedimentoParaMudar(const CarpetaInstalacion& origen,
                                                const std::filesystem::path& destino, std::int64_t ocupa);

struct MudanzaRetomada {
    std::filesystem::path destino;
    // The game is in `destino` (the preference should follow it, then olvidarMudanza); otherwise it
    // is back, whole, in the source folder.
    bool completa = false;
};

// Ends a move of `origen` cut short: finishes it when the game had already reached its target, rolls it
// back otherwise, under both folders' locks. None when no move is pending. Throws Fallo::otro when
// another run holds either folder, Fallo::disco when a step fails (the journal stays for next time).
std::optional<MudanzaRetomada> retomarMudanza(const CarpetaInstalacion& origen);

// Forgets a completed move of `origen` (its journal goes). Errors are ignored.
void olvidarMudanza(const std::filesystem::path& origen);

} // namespace brimharrow
