#pragma once
// A main thread without a window system: whoever calls procesar() is the main thread. Timed
// entries follow a clock of their own that only avanzar() moves, so a test decides when they fire.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "shell/hilo_principal.hpp"

namespace brimharrow {

class ColaPrincipal : public HiloPrincipal {
  public:
    void publicar(std::function<void()> fn) override;
    void publicarTras(std::chrono::milliseconds espera, std::function<void()> fn) override;

    // Runs the entries posted so far and those they post, in order, until none is left. Returns
    // how many ran.
    std::size_t procesar();

    // Runs entries one at a time as they come until `condicion` holds (checked before each one) or
    // `limite` of real time passes. Returns whether it holds.
    bool esperar(const std::function<bool()>& condicion,
                 std::chrono::milliseconds limite = std::chrono::seconds(30));

    // Moves the timed clock forward, running each timed entry as it falls due (in time order) and
    // what it posts.
    void avanzar(std::chrono::milliseconds tiempo);

    // The timed clock: time moved by avanzar() since creation.
    std::chrono::milliseconds ahora() const;

  private:
    bool tomar(std::function<void()>& fn);

    mutable std::mutex candado_;
    std::condition_variable hay_;
    std::deque<std::function<void()>> listos_;
    std::multimap<std::chrono::milliseconds, std::function<void()>> programados_;
    std::chrono::milliseconds reloj_{0};
};

} // namespace brimharrow
