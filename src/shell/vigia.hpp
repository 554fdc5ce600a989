#pragma once
// The game while it runs: the one this launcher started and waits for while it stays open, or one
// started elsewhere that it looks for now and then until it is gone. A watch belongs to the
// controller's situation it was started in (the game's), and ends with it: a late outcome of an older
// watch does nothing. What the end is called, in the log and on the page, is said here too.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "launch/lanzamiento.hpp"
#include "shell/situacion.hpp"
#include "shell/trabajos.hpp"

namespace brimharrow {

class VigiaJuego {
  public:
    // A game the launcher watched that ends sooner than this after its start "closed at once".
    static constexpr std::chrono::seconds breve{10};
    // A game running from elsewhere is looked for this often.
    static constexpr std::chrono::seconds cadaVistazo{2};

    VigiaJuego(Trabajos& fondo, Situacion& situacion) : fondo_(fondo), situacion_(situacion) {}

    // The game this launcher started runs, in situation `vez`: settled once it has run `breve`, and
    // waited for on a controller thread. When that process ends, `abierto` is asked whether the game
    // still runs (a first process that started the real one and left): then it is watched as
    // deFuera watches, until it is gone. `fin` hears how the started process ended, once the game is
    // gone (not when the launcher quits first: the game goes on without it).
    void propio(Situacion::Vez vez, EsperarJuego esperar, std::function<bool()> abierto,
                std::function<void(const plataforma::FinHijo&)> fin);
    // The game runs, started elsewhere, in situation `vez`: `abierto` (on a controller thread) is
    // asked every `cadaVistazo` until it says no; then `fin`.
    void deFuera(Situacion::Vez vez, std::function<bool()> abierto, std::function<void()> fin);

  private:
    Trabajos& fondo_;
    Situacion& situacion_;
};

// How a game's end is told. `fin`: how the launcher's own child ended, none for one from elsewhere;
// `asentado`: it ran `breve` or more.
struct FinDeJuego {
    std::string linea;                // the diagnostics and narration line
    std::optional<std::string> aviso; // the page's notice: "juegoFallo", "juegoBreve", or none
};
FinDeJuego comoTermino(const std::optional<plataforma::FinHijo>& fin, bool asentado);

} // namespace brimharrow
