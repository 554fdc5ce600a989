#pragma once
// The page's account calls, relayed on the controller's threads: a few run at once and a bounded
// number wait for their turn; a call past those is answered at once as failed (no answer, estado
// 0), so a page that floods the launcher gets its answers and no thread or connection more. Every
// call gets exactly one answer, unless the controller ends first.

#include <cstddef>
#include <deque>
#include <functional>
#include <stop_token>

#include "accounts/cuentas.hpp"
#include "shell/comandos.hpp"
#include "shell/trabajos.hpp"

namespace brimharrow {

class Relevo {
  public:
    static constexpr int aLaVez = 4;
    static constexpr std::size_t enEspera = 64;

    // Makes one call, blocking its thread (a controller job's); `parar` ends it early.
    using Llamar = std::function<Respuesta(const LlamadaApi&, std::stop_token parar)>;
    // The answer of one call, on the main thread.
    using Responder = std::function<void(const LlamadaApi&, const Respuesta&)>;

    Relevo(Trabajos& fondo, Llamar llamar, Responder responder)
        : fondo_(fondo), llamar_(std::move(llamar)), responder_(std::move(responder)) {}

    // Main thread.
    void pedir(LlamadaApi llamada);

  private:
    void lanzar(LlamadaApi llamada);

    Trabajos& fondo_;
    Llamar llamar_;
    Responder responder_;
    std::deque<LlamadaApi> pendientes_;
    int enCurso_ = 0;
};

} // namespace brimharrow
