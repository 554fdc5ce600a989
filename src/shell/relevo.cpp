/*
 * Relays calls through a count of running jobs and a first-in, first-out queue: a call that ends
 * gives up its place and starts the oldest one waiting.
 */
#include "shell/relevo.hpp"

namespace brimharrow {

void Relevo::pedir(LlamadaApi llamada) {
    if (enCurso_ < aLaVez) return lanzar(std::move(llamada));
    if (pendientes_.size() < enEspera) {
        pendientes_.push_back(std::move(llamada));
        return;
    }
    responder_(llamada, Respuesta{});
}

void Relevo::lanzar(LlamadaApi llamada) {
    ++enCurso_;
    fondo_.lanzar<Respuesta>(
        [llamar = llamar_, llamada](std::stop_token parar) { return llamar(llamada, parar); },
        [this, llamada](std::optional<Respuesta> r, std::exception_ptr) {
            --enCurso_;
            // A job that threw brings no value, so its call is answered with a default Respuesta.
            responder_(llamada, r.value_or(Respuesta{}));
            if (!pendientes_.empty()) {
                auto siguiente = std::move(pendientes_.front());
                pendientes_.pop_front();
                lanzar(std::move(siguiente));
            }
        });
}

} // namespace brimharrow
