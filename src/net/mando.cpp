#include "net/mando.hpp"

#include <algorithm>

#include "net/conductor.hpp"

namespace brimharrow {

void Mando::retener(bool valor) {
    std::vector<std::shared_ptr<Transferencia>> copia;
    {
        std::lock_guard l(candado_);
        retenido_.store(valor, std::memory_order_release);
        copia = miembros_;
    }
    cambio_.notify_all();
    // Each transfer reads the hold from here; its driving thread only needs a round to see it.
    for (auto& t : copia)
        t->despertar();
}

void Mando::cancelar() {
    // Cancels the members through their stop callbacks, and wakes the waits below.
    fuente_.request_stop();
}

bool Mando::esperarSuelto() {
    std::unique_lock l(candado_);
    cambio_.wait(l, fuente_.get_token(), [this] { return !retenido(); });
    return !cancelado();
}

bool Mando::dormir(std::chrono::milliseconds lapso) {
    std::unique_lock l(candado_);
    cambio_.wait_for(l, fuente_.get_token(), lapso, [] { return false; });
    return !cancelado();
}

void Mando::Miembro::Cancelar::operator()() const {
    t->cancelar();
}

Mando::Miembro::Miembro(Mando& mando, std::shared_ptr<Transferencia> t)
    : mando_(mando), t_(std::move(t)), alCancelar_(mando.parada(), Cancelar{t_.get()}) {
    t_->agrupar(&mando_);
    std::lock_guard l(mando_.candado_);
    mando_.miembros_.push_back(t_);
}

Mando::Miembro::~Miembro() {
    std::lock_guard l(mando_.candado_);
    std::erase(mando_.miembros_, t_);
}

} // namespace brimharrow
