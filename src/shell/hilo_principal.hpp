#pragma once
// The launcher's main thread as a queue: the one way background work hands results back to the
// controller. The desktop uses the GLib main context; tests and console tools a plain queue.

#include <chrono>
#include <functional>

namespace brimharrow {

class HiloPrincipal {
  public:
    virtual ~HiloPrincipal() = default;

    // Runs `fn` later on the main thread, also when called from it. Any thread. Entries posted from
    // one thread run in the order posted.
    virtual void publicar(std::function<void()> fn) = 0;

    // Runs `fn` on the main thread once `espera` has passed.
    virtual void publicarTras(std::chrono::milliseconds espera, std::function<void()> fn) = 0;
};

} // namespace brimharrow
