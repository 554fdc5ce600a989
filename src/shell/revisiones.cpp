#include "shell/revisiones.hpp"

namespace brimharrow {

void Revisiones::hecha(std::int64_t segundos) {
    revisado_ = segundos;
    reciente_ = true;
    const auto turno = ++turno_;
    programar(turno);
    fondo_.tras(vieja, [this, turno] {
        if (turno_ == turno) reciente_ = false;
    });
}

void Revisiones::programar(std::uint64_t turno) {
    fondo_.tras(cada, [this, turno] {
        // Another check since: the next one is counted from it.
        if (turno_ != turno) return;
        // No time for it: it waits for its next turn.
        if (!intentar_()) programar(turno);
    });
}

} // namespace brimharrow
