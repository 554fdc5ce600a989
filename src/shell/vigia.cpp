/*
 * Follows a running game to its end through the jobs and timers of Trabajos, and words that end.
 * propio waits for the started process and, if the game outlives it, hands over to deFuera, which
 * looks again and again until the game is gone. Both carry the situation's number and drop what
 * comes back after it changed.
 */
#include "shell/vigia.hpp"

#include "platform/formato_c.hpp"

namespace brimharrow {

void VigiaJuego::propio(Situacion::Vez vez, EsperarJuego esperar, std::function<bool()> abierto,
                        std::function<void(const plataforma::FinHijo&)> fin) {
    struct Salida {
        std::optional<plataforma::FinHijo> fin;
        bool sigue = false; // the game's processes still run
    };
    fondo_.tras(breve, [this, vez] { situacion_.asentar(vez); });
    fondo_.lanzar<Salida>(
        [esperar = std::move(esperar), abierto](std::stop_token parar) {
            Salida s{esperar(parar)};
            if (s.fin && abierto) s.sigue = abierto();
            return s;
        },
        [this, vez, abierto, fin = std::move(fin)](std::optional<Salida> r, std::exception_ptr) {
            // None: the launcher is quitting, and the game goes on without it.
            if (!situacion_.vigente(vez) || !r || !r->fin) return;
            if (!r->sigue) return fin(*r->fin);
            // How the started process ended is copied into the callback, since the later looks
            // learn only that the game is gone, not how.
            deFuera(vez, abierto, [fin, hijo = *r->fin] { fin(hijo); });
        });
}

void VigiaJuego::deFuera(Situacion::Vez vez, std::function<bool()> abierto, std::function<void()> fin) {
    // The next look is timed only after the last one answered, so a slow look delays the next
    // instead of overlapping it.
    fondo_.tras(cadaVistazo, [this, vez, abierto = std::move(abierto), fin = std::move(fin)] {
        if (!situacion_.vigente(vez)) return;
        fondo_.lanzar<bool>([abierto](std::stop_token) { return abierto(); },
                            [this, vez, abierto, fin](std::optional<bool> sigue, std::exception_ptr) {
                                if (!situacion_.vigente(vez)) return;
                                if (sigue.value_or(false)) return deFuera(vez, abierto, fin);
                                fin();
                            });
    });
}

FinDeJuego comoTermino(const std::optional<plataforma::FinHijo>& fin, bool asentado) {
    const bool propio = fin.has_value();
    FinDeJuego r{propio ? "el juego terminó" : "el juego abierto fuera del lanzador terminó", std::nullopt};
    if (fin && fin->senal) r.linea += formatoC(" por la señal %d", fin->senal);
    if (fin && fin->codigo) r.linea += formatoC(" con el código %d", fin->codigo);
    // A child that ended well with codigo 0 before settling gives "el juego terminó nada más
    // abrirse" and the notice juegoBreve.
    if (propio && fin->bien() && !asentado) r.linea += " nada más abrirse";
    // A game that crashed, or left at once, is said on the page: never a silent return.
    if (fin && !fin->bien())
        r.aviso = "juegoFallo";
    else if (propio && !asentado)
        r.aviso = "juegoBreve";
    return r;
}

} // namespace brimharrow
