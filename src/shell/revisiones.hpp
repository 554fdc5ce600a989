#pragma once
// When a launcher left open checks for a new release by itself: every `cada` after the last check,
// and when the player comes back to the window once the last one is `vieja` old or more. The check
// itself is the controller's; this keeps its clock, on the main thread's timers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "shell/trabajos.hpp"

namespace brimharrow {

class Revisiones {
  public:
    static constexpr std::chrono::minutes cada{30};
    static constexpr std::chrono::minutes vieja{10};

    // `intentar` is called when a periodic check is due; it makes the check and says so, or says it
    // is no time for one (another comes `cada` later then).
    Revisiones(Trabajos& fondo, std::function<bool()> intentar)
        : fondo_(fondo), intentar_(std::move(intentar)) {}

    // A check reached the server at `segundos` since 1970: the next periodic one is `cada` from now.
    void hecha(std::int64_t segundos);
    // A check could not reach the server: the next one comes in its time all the same.
    void fallida() { programar(++turno_); }

    // When the last check reached the server (seconds since 1970), 0 before any.
    std::int64_t revisado() const { return revisado_; }
    // Whether one did within `vieja`.
    bool reciente() const { return reciente_; }

    // A check that came while the game ran is made once it ends.
    void dejarParaDespues() { pendiente_ = true; }
    bool tomarPendiente() { return std::exchange(pendiente_, false); }

  private:
    // The periodic check of `turno`: a check made since starts another turn, and this one lapses.
    void programar(std::uint64_t turno);

    Trabajos& fondo_;
    std::function<bool()> intentar_;
    std::int64_t revisado_ = 0;
    bool reciente_ = false;
    bool pendiente_ = false;
    std::uint64_t turno_ = 0;
};

} // namespace brimharrow
