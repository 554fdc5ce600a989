/*
 * Keeps the current situation in one variant and moves it from one alternative to another. Each
 * transition first checks what is current and returns nothing, changing nothing, when it does not
 * apply; otherwise pasarA replaces the value and returns a new number. An order runs from
 * empezarOrden to terminarOrden or esperarRed, and a launch from jugar, through lanzar if the
 * version is asked for first, to abierto, deFuera or noAbierto.
 */
#include "shell/situacion.hpp"

#include <algorithm>

namespace brimharrow {

using namespace situacion;

const char* nombreMotivo(Motivo motivo) {
    switch (motivo) {
    case Motivo::jugador:
        return "jugador";
    case Motivo::lanzador:
        return "lanzador";
    case Motivo::antesDeJugar:
        return "antesDeJugar";
    case Motivo::reintento:
        return "reintento";
    }
    return "jugador";
}

std::chrono::seconds pausaDeEspera(int esperas) {
    // The shift doubles from 2: one wait gives 2 << 0 = 2 s, five give 2 << 4 = 32 s, and the
    // sixth is held at 60 instead of 64. The max keeps a count of 0 from shifting by -1.
    if (esperas >= 6) return std::chrono::seconds(60);
    return std::chrono::seconds(2 << std::max(0, esperas - 1));
}

bool Situacion::ordenEnMarcha() const {
    return es<EnOrden>() || es<Gestionando>();
}

bool Situacion::juegoEnMarcha() const {
    return es<Jugando>() || es<DeFuera>();
}

std::optional<Situacion::Tarea> Situacion::tarea() const {
    if (const auto* o = si<EnOrden>()) return Tarea{nombreOrden(o->titulo), nombreMotivo(o->motivo), false};
    if (const auto* e = si<Esperando>()) return Tarea{nombreOrden(e->titulo), nombreMotivo(e->motivo), true};
    if (const auto* g = si<Gestionando>())
        return Tarea{g->cambio == Cambio::mudanza ? "mover" : "desinstalar", nombreMotivo(Motivo::jugador),
                     false};
    return std::nullopt;
}

Situacion::Vez Situacion::pasarA(Estado nuevo) {
    actual_ = std::move(nuevo);
    return ++vez_;
}

std::optional<Situacion::Vez> Situacion::empezarOrden(Orden orden, Orden titulo, Motivo motivo) {
    // Play's update comes from Play asking for the version, and from nowhere else; any other order
    // from rest.
    const auto* l = si<Lanzando>();
    if (motivo == Motivo::antesDeJugar ? !(l && l->consultando) : !enReposo()) return std::nullopt;
    const auto* e = si<Esperando>();
    // Taken from the wait about to be replaced, so the count of waits in a row survives the new
    // try.
    const int esperas = e ? e->esperas : 0;
    ultima_ = orden;
    return pasarA(EnOrden{orden, titulo, motivo, esperas});
}

std::optional<Situacion::Vez> Situacion::terminarOrden(bool bien) {
    const auto* o = si<EnOrden>();
    if (!o) return std::nullopt;
    // Only a good end goes on to the launch: when the update before Play fails, the situation
    // falls back to rest.
    if (bien && o->motivo == Motivo::antesDeJugar) return pasarA(Lanzando{.trasActualizar = true});
    return pasarA(Libre{});
}

std::optional<Situacion::Vez> Situacion::esperarRed(bool avanzo) {
    const auto* o = si<EnOrden>();
    if (!o) return std::nullopt;
    // After three waits, a try without progress gives 4, a pause of 16 s; one with progress gives
    // 1, a pause of 2 s.
    return pasarA(Esperando{o->orden, o->titulo, o->motivo, avanzo ? 1 : o->esperas + 1});
}

std::optional<Situacion::Vez> Situacion::dejarDeEsperar() {
    if (!esperando()) return std::nullopt;
    return pasarA(Libre{});
}

std::optional<Situacion::Vez> Situacion::jugar(bool consultar) {
    if (!es<Libre>()) return std::nullopt;
    return pasarA(Lanzando{.consultando = consultar});
}

std::optional<Situacion::Vez> Situacion::lanzar() {
    const auto* l = si<Lanzando>();
    if (!l || !l->consultando) return std::nullopt;
    return pasarA(Lanzando{});
}

std::optional<Situacion::Vez> Situacion::abierto(bool quedarse) {
    const auto* l = si<Lanzando>();
    if (!l || l->consultando) return std::nullopt;
    if (quedarse) return pasarA(Jugando{});
    return pasarA(Libre{});
}

std::optional<Situacion::Vez> Situacion::deFuera() {
    const auto* l = si<Lanzando>();
    // Refused while the version is still being asked for: lanzar() has to come first.
    if (!es<Libre>() && !(l && !l->consultando)) return std::nullopt;
    return pasarA(DeFuera{});
}

std::optional<Situacion::Vez> Situacion::noAbierto() {
    if (!es<Lanzando>()) return std::nullopt;
    return pasarA(Libre{});
}

void Situacion::asentar(Vez vez) {
    if (!vigente(vez)) return;
    // Changed in place, without pasarA, so the number stays and a watch started with it still
    // counts as current.
    if (auto* j = std::get_if<Jugando>(&actual_)) j->asentado = true;
}

std::optional<Situacion::Vez> Situacion::terminoElJuego() {
    if (!juegoEnMarcha()) return std::nullopt;
    return pasarA(Libre{});
}

std::optional<Situacion::Vez> Situacion::gestionar(Cambio cambio) {
    if (!enReposo()) return std::nullopt;
    return pasarA(Gestionando{cambio});
}

std::optional<Situacion::Vez> Situacion::terminarGestion() {
    if (!es<Gestionando>()) return std::nullopt;
    return pasarA(Libre{});
}

} // namespace brimharrow
