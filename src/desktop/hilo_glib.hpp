#pragma once
// The main thread of the desktop: GLib's default main context.

#include "shell/hilo_principal.hpp"

namespace brimharrow {

class HiloGlib : public HiloPrincipal {
  public:
    void publicar(std::function<void()> fn) override;
    void publicarTras(std::chrono::milliseconds espera, std::function<void()> fn) override;
};

} // namespace brimharrow
