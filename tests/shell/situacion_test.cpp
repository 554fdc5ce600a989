// The controller's situation on its own: what may follow what, the number each situation carries,
// the count of waits, and what the page is told of it.

#include <functional>

#include <gtest/gtest.h>

#include "shell/situacion.hpp"
#include "shell/vigia.hpp"

namespace brimharrow {
namespace {

using namespace situacion;

// How a test gets to the situation it starts from, from nothing running.
using Paso = std::function<void(Situacion&)>;

// The setup steps throw away what each call returns, so a refused step would leave the case
// starting from an earlier situation without saying so here. This one does nothing because a newly
// built Situacion is already at rest.
const Paso libre = [](Situacion&) {};
const Paso enOrden = [](Situacion& s) { s.empezarOrden(Orden::instalar, Orden::instalar, Motivo::jugador); };
// Leaves the count of waits at 1, which is why the cases that start here expect a 1 in the order
// that follows, whether it is the retry or a different order.
const Paso esperando = [](Situacion& s) {
    s.empezarOrden(Orden::reparar, Orden::reparar, Motivo::jugador);
    s.esperarRed();
};
// The flag separates the two halves of Play. After true, Play still asks for the version and
// accepts its own update or lanzar(); after false it is already launching, and only then are
// abierto() and deFuera() accepted.
const Paso consultando = [](Situacion& s) { s.jugar(true); };
const Paso lanzando = [](Situacion& s) { s.jugar(false); };
// Goes through a launch because abierto() is accepted only from there. The game is left unsettled,
// as Jugando{false}, since nothing calls asentar().
const Paso jugando = [](Situacion& s) {
    s.jugar(false);
    s.abierto(true);
};
const Paso deFuera = [](Situacion& s) { s.deFuera(); };
const Paso gestionando = [](Situacion& s) { s.gestionar(Cambio::mudanza); };
// jugar(true) has to come first: an order with the motive antesDeJugar is refused from rest. Going
// through Play is also what makes this order's good end lead to a launch instead of to rest.
const Paso antesDeJugar = [](Situacion& s) {
    s.jugar(true);
    s.empezarOrden(Orden::actualizar, Orden::actualizar, Motivo::antesDeJugar);
};

// Each row puts a new Situacion in its starting point, applies one event and compares the result.
// A row with a target must land exactly on it, fields included; a row without one must leave both
// the situation and its number as they were.
TEST(Situacion, LoQuePuedeSeguirACadaUna) {
    struct Caso {
        const char* nombre;
        Paso desde;
        // The event hands back what the method returned: the number of the situation entered, or
        // nothing when the event was refused.
        std::function<std::optional<Situacion::Vez>(Situacion&)> suceso;
        std::optional<Estado> hacia; // none: refused, nothing changes
    };
    // These makers capture by copy because the lambda they return runs later, in the loop, when
    // the maker's own parameters are gone. A capture by reference would dangle.
    const auto orden = [](Orden o, Orden t, Motivo m) {
        return [=](Situacion& s) { return s.empezarOrden(o, t, m); };
    };
    const auto jugar = [](bool consultar) { return [=](Situacion& s) { return s.jugar(consultar); }; };
    const auto terminar = [](bool bien) { return [=](Situacion& s) { return s.terminarOrden(bien); }; };
    const auto esperar = [](Situacion& s) { return s.esperarRed(); };
    const auto dejar = [](Situacion& s) { return s.dejarDeEsperar(); };
    const auto lanzar = [](Situacion& s) { return s.lanzar(); };
    const auto abierto = [](bool quedarse) { return [=](Situacion& s) { return s.abierto(quedarse); }; };
    const auto fuera = [](Situacion& s) { return s.deFuera(); };
    const auto noAbierto = [](Situacion& s) { return s.noAbierto(); };
    const auto termino = [](Situacion& s) { return s.terminoElJuego(); };
    const auto gestionar = [](Situacion& s) { return s.gestionar(Cambio::desinstalacion); };
    const auto finGestion = [](Situacion& s) { return s.terminarGestion(); };
    const auto instalar = orden(Orden::instalar, Orden::instalar, Motivo::jugador);
    const auto actualizarParaJugar = orden(Orden::actualizar, Orden::actualizar, Motivo::antesDeJugar);

    // The last field of EnOrden and Esperando is the count of waits. For example, enOrden starts
    // at 0 and esperarRed() takes it to 1, while the retry from esperando carries that 1 on
    // without adding to it. In Lanzando the first field says whether Play still asks for the
    // version, and the second is true only in the row where Play's own update has just ended well.
    const Caso casos[] = {
        // Orders: from rest only; an order that waits keeps its count of waits into the next try.
        {"an order at rest", libre, orden(Orden::actualizar, Orden::reparar, Motivo::lanzador),
         EnOrden{Orden::actualizar, Orden::reparar, Motivo::lanzador, 0}},
        {"an order over an order", enOrden, instalar, std::nullopt},
        {"the retry of a wait", esperando, orden(Orden::reparar, Orden::reparar, Motivo::reintento),
         EnOrden{Orden::reparar, Orden::reparar, Motivo::reintento, 1}},
        {"another order while waiting", esperando, instalar,
         EnOrden{Orden::instalar, Orden::instalar, Motivo::jugador, 1}},
        {"an order during Play", lanzando, instalar, std::nullopt},
        {"an order while the game runs", jugando, instalar, std::nullopt},
        {"an order while the game runs elsewhere", deFuera, instalar, std::nullopt},
        {"an order during a move", gestionando, instalar, std::nullopt},
        // Play's update: only from Play asking for the version.
        {"Play's update from Play", consultando, actualizarParaJugar,
         EnOrden{Orden::actualizar, Orden::actualizar, Motivo::antesDeJugar, 0}},
        {"Play's update without Play", libre, actualizarParaJugar, std::nullopt},
        {"the player's order while Play asks", consultando, instalar, std::nullopt},
        // An order's end.
        {"an order that ended well", enOrden, terminar(true), Libre{}},
        {"an order that failed", enOrden, terminar(false), Libre{}},
        {"Play's update that ended well", antesDeJugar, terminar(true), Lanzando{false, true}},
        {"Play's update that failed", antesDeJugar, terminar(false), Libre{}},
        {"an end with no order", libre, terminar(true), std::nullopt},
        {"an order that lost the server", enOrden, esperar,
         Esperando{Orden::instalar, Orden::instalar, Motivo::jugador, 1}},
        {"a wait with no order", libre, esperar, std::nullopt},
        {"no more waiting", esperando, dejar, Libre{}},
        {"no more waiting with no wait", enOrden, dejar, std::nullopt},
        // Play.
        {"Play asking first", libre, jugar(true), Lanzando{true, false}},
        {"Play straight away", libre, jugar(false), Lanzando{false, false}},
        {"Play during an order", enOrden, jugar(true), std::nullopt},
        {"Play while waiting", esperando, jugar(false), std::nullopt},
        {"Play during Play", consultando, jugar(true), std::nullopt},
        {"Play while the game runs", jugando, jugar(true), std::nullopt},
        {"Play during a move", gestionando, jugar(true), std::nullopt},
        {"from the version to the launch", consultando, lanzar, Lanzando{false, false}},
        {"the launch twice", lanzando, lanzar, std::nullopt},
        {"the game up, the launcher stays", lanzando, abierto(true), Jugando{false}},
        {"the game up, the launcher goes", lanzando, abierto(false), Libre{}},
        {"the game up before the launch", consultando, abierto(true), std::nullopt},
        {"the launch finds the game running", lanzando, fuera, DeFuera{}},
        {"a check finds the game running", libre, fuera, DeFuera{}},
        {"the game running found during an order", enOrden, fuera, std::nullopt},
        {"the game running found while Play asks", consultando, fuera, std::nullopt},
        {"the launch failed", lanzando, noAbierto, Libre{}},
        {"the game ended", jugando, termino, Libre{}},
        {"the game from elsewhere ended", deFuera, termino, Libre{}},
        {"an end with no game", libre, termino, std::nullopt},
        // Moves and uninstalls: from rest, a wait ends.
        {"an uninstall at rest", libre, gestionar, Gestionando{Cambio::desinstalacion}},
        {"an uninstall while waiting", esperando, gestionar, Gestionando{Cambio::desinstalacion}},
        {"an uninstall during an order", enOrden, gestionar, std::nullopt},
        {"an uninstall while the game runs", jugando, gestionar, std::nullopt},
        {"a move's end", gestionando, finGestion, Libre{}},
        {"a move's end with no move", libre, finGestion, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new object for each row, so that neither the number nor the count of waits carries
        // over from the row before.
        Situacion s;
        c.desde(s);
        // Taken by value before the event, since a refused event is checked against it afterwards.
        const Estado antes = s.actual();
        const auto vez = s.vez();
        const auto r = c.suceso(s);
        EXPECT_EQ(r.has_value(), c.hacia.has_value());
        if (c.hacia) {
            EXPECT_EQ(s.actual(), *c.hacia);
            // The number returned has to be the current one, because callers keep it to ask later,
            // through vigente() or asentar(), whether their situation still stands.
            EXPECT_EQ(*r, s.vez());
            EXPECT_NE(s.vez(), vez) << "a situation entered has a number of its own";
        } else {
            EXPECT_EQ(s.actual(), antes);
            EXPECT_EQ(s.vez(), vez);
        }
    }
}

// A timer posted for one situation finds out it is stale, even when the situation that follows is of
// the same kind; a game settles only while its own watch is the current one.
TEST(Situacion, CadaSituacionTieneSuNumero) {
    Situacion s;
    // The returned optionals are dereferenced unchecked. That holds because each call here is a
    // transition the table above shows as accepted: Play asking, then the launch, then the game
    // up.
    const auto primera = *s.jugar(true);
    const auto segunda = *s.lanzar();
    EXPECT_FALSE(s.vigente(primera)) << "the version's late answer is stale once the launch is on";
    EXPECT_TRUE(s.vigente(segunda));

    const auto partida = *s.abierto(true);
    s.asentar(primera);
    EXPECT_EQ(s.actual(), Estado(Jugando{false})) << "an older timer settles nothing";
    s.asentar(partida);
    EXPECT_EQ(s.actual(), Estado(Jugando{true}));
    EXPECT_TRUE(s.vigente(partida)) << "settling is no new situation: the watch stays current";

    // The second game reaches the same Jugando{false} as the first, so comparing situations could
    // not tell them apart. Only the number differs, and that is why asentar() with the first
    // game's number changes nothing.
    s.terminoElJuego();
    s.jugar(false);
    s.abierto(true);
    s.asentar(partida);
    EXPECT_EQ(s.actual(), Estado(Jugando{false})) << "the last game's timer does not settle the next";
}

// Waits in a row grow the pause, across the tries between them; an order that ends, or stopping the
// wait, starts them short again. Retry repeats the last order until it is forgotten.
TEST(Situacion, LasEsperasSeCuentanSeguidas) {
    Situacion s;
    // Gives -1 when the situation is not a wait, so a refused esperarRed() shows up as a wrong
    // count instead of a read through nothing.
    const auto esperas = [&] { return s.si<Esperando>() ? s.si<Esperando>()->esperas : -1; };
    s.empezarOrden(Orden::instalar, Orden::instalar, Motivo::jugador);
    // Each turn goes from order to wait and back to order. The first wait counts 1, the retry
    // carries the 1, the next wait makes it 2, and so on to 7. The loop ends with an order
    // running, which terminarOrden() below needs in order to be accepted.
    for (int i = 1; i <= 7; ++i) {
        s.esperarRed();
        EXPECT_EQ(esperas(), i);
        s.empezarOrden(Orden::instalar, Orden::instalar, Motivo::reintento);
    }
    // The pauses checked fit a doubling with a ceiling of a minute: 2 seconds for the first wait,
    // 32 for the fifth, and for the sixth 60 instead of 64. The count has no limit here, so a
    // large one such as 40 must still give the ceiling.
    EXPECT_EQ(pausaDeEspera(1), std::chrono::seconds(2));
    EXPECT_EQ(pausaDeEspera(5), std::chrono::seconds(32));
    EXPECT_EQ(pausaDeEspera(6), std::chrono::seconds(60));
    EXPECT_EQ(pausaDeEspera(40), std::chrono::seconds(60));

    s.terminarOrden(false);
    s.empezarOrden(Orden::reparar, Orden::reparar, Motivo::jugador);
    s.esperarRed();
    EXPECT_EQ(esperas(), 1) << "after a failure";
    // Going through rest is what resets the count. An order started straight from the wait would
    // have kept the 1, and the wait after it would have counted 2.
    s.dejarDeEsperar();
    s.empezarOrden(Orden::reparar, Orden::reparar, Motivo::jugador);
    s.esperarRed();
    EXPECT_EQ(esperas(), 1) << "after the waiting stopped";

    // Asked first while the order is still waiting and then again at rest, since the last order is
    // remembered apart from the situation and only olvidarOrden() clears it.
    EXPECT_EQ(s.ultimaOrden(), Orden::reparar);
    s.dejarDeEsperar();
    EXPECT_EQ(s.ultimaOrden(), Orden::reparar) << "a failed or abandoned order can be retried";
    s.olvidarOrden();
    EXPECT_FALSE(s.ultimaOrden());
}

TEST(Situacion, LoQueSeLeDiceALaPagina) {
    struct Caso {
        const char* nombre;
        Paso desde;
        // The order, its motive and whether it waits, as the page receives them; none when there
        // is no task to show.
        std::optional<std::tuple<std::string, std::string, bool>> tarea;
        // A wait counts as rest even though it still shows a task, while a move or an uninstall
        // counts as an order running. Play before the game is up sets none of the four: it is not
        // an order, a wait or a game, yet it is not rest either.
        bool ordenEnMarcha, esperando, juegoEnMarcha, enReposo;
    };
    // The two orders differ on purpose: the task shown takes the second, so an update that has to
    // mend files is told as "reparar".
    const Paso arreglo = [](Situacion& s) {
        s.empezarOrden(Orden::actualizar, Orden::reparar, Motivo::lanzador);
    };
    const Paso desinstalando = [](Situacion& s) { s.gestionar(Cambio::desinstalacion); };
    const Caso casos[] = {
        {"nothing", libre, std::nullopt, false, false, false, true},
        {"the player's install", enOrden, std::tuple{"instalar", "jugador", false}, true, false, false,
         false},
        {"an update that mends files", arreglo, std::tuple{"reparar", "lanzador", false}, true, false, false,
         false},
        {"Play's update", antesDeJugar, std::tuple{"actualizar", "antesDeJugar", false}, true, false, false,
         false},
        {"a repair that waits", esperando, std::tuple{"reparar", "jugador", true}, false, true, false, true},
        {"a move", gestionando, std::tuple{"mover", "jugador", false}, true, false, false, false},
        {"an uninstall", desinstalando, std::tuple{"desinstalar", "jugador", false}, true, false, false,
         false},
        {"Play", consultando, std::nullopt, false, false, false, false},
        {"the game", jugando, std::nullopt, false, false, true, false},
        {"the game from elsewhere", deFuera, std::nullopt, false, false, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Situacion s;
        c.desde(s);
        const auto t = s.tarea();
        // An ASSERT because the next check dereferences c.tarea whenever t has a value. A mismatch
        // ends the whole test here, so the rows after it are not tried.
        ASSERT_EQ(t.has_value(), c.tarea.has_value());
        if (t) EXPECT_EQ(std::tuple(std::string(t->orden), std::string(t->motivo), t->esperando), *c.tarea);
        EXPECT_EQ(s.ordenEnMarcha(), c.ordenEnMarcha);
        EXPECT_EQ(s.esperando(), c.esperando);
        EXPECT_EQ(s.juegoEnMarcha(), c.juegoEnMarcha);
        EXPECT_EQ(s.enReposo(), c.enReposo);
    }
}

// How a game's end is told, in the log and on the page.
TEST(VigiaJuego, ComoTerminoElJuego) {
    struct Caso {
        // None stands for a game the launcher did not open, which has no exit code or signal to
        // tell.
        std::optional<plataforma::FinHijo> fin;
        bool asentado;
        std::string linea;
        std::optional<std::string> aviso;
    };
    // Whether the game had settled matters only for a clean end: unsettled, it gives the
    // "juegoBreve" notice. Code 3 gives the same line and notice either way, and a game from
    // outside gives no notice even when unsettled.
    const Caso casos[] = {
        {plataforma::FinHijo{}, true, "el juego terminó", std::nullopt},
        {plataforma::FinHijo{}, false, "el juego terminó nada más abrirse", "juegoBreve"},
        {plataforma::FinHijo{.codigo = 3}, true, "el juego terminó con el código 3", "juegoFallo"},
        {plataforma::FinHijo{.codigo = 3}, false, "el juego terminó con el código 3", "juegoFallo"},
        {plataforma::FinHijo{.senal = 11}, true, "el juego terminó por la señal 11", "juegoFallo"},
        {std::nullopt, false, "el juego abierto fuera del lanzador terminó", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto r = comoTermino(c.fin, c.asentado);
        EXPECT_EQ(r.linea, c.linea);
        // The expected line is added to the message because these cases carry no name of their own
        // to trace.
        EXPECT_EQ(r.aviso, c.aviso) << c.linea;
    }
}

} // namespace
} // namespace brimharrow
