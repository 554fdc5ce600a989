// When a launcher left open checks for a new release by itself, on the main queue's clock.

#include <gtest/gtest.h>

#include "shell/cola_principal.hpp"
#include "shell/revisiones.hpp"

namespace brimharrow {
namespace {

using std::chrono::minutes;

struct Reloj {
    std::shared_ptr<ColaPrincipal> cola = std::make_shared<ColaPrincipal>();
    Trabajos fondo{cola};
    int intentos = 0;
    bool libre = true; // what the controller answers when a check is due
    Revisiones revisiones{fondo, [this] {
                              ++intentos;
                              return libre;
                          }};
};

TEST(Revisiones, CadaMediaHoraDesdeLaUltima) {
    Reloj r;
    EXPECT_EQ(r.revisiones.revisado(), 0);
    EXPECT_FALSE(r.revisiones.reciente());
    r.revisiones.hecha(1'800'000'000);
    EXPECT_EQ(r.revisiones.revisado(), 1'800'000'000);
    EXPECT_TRUE(r.revisiones.reciente());
    r.cola->avanzar(Revisiones::vieja - minutes(1));
    EXPECT_TRUE(r.revisiones.reciente());
    r.cola->avanzar(minutes(1));
    EXPECT_FALSE(r.revisiones.reciente()) << "ten minutes on, coming back to the window checks again";

    r.cola->avanzar(Revisiones::cada - Revisiones::vieja - minutes(5));
    EXPECT_EQ(r.intentos, 0);
    // A check made meanwhile (the player came back) counts the next one, and its ten minutes, from
    // itself.
    r.revisiones.hecha(1'800'001'500);
    r.cola->avanzar(minutes(5));
    EXPECT_EQ(r.intentos, 0) << "the earlier schedule lapsed";
    EXPECT_TRUE(r.revisiones.reciente());
    r.cola->avanzar(minutes(5));
    EXPECT_FALSE(r.revisiones.reciente());
    r.cola->avanzar(Revisiones::cada - minutes(10) - minutes(1));
    EXPECT_EQ(r.intentos, 0);
    r.cola->avanzar(minutes(1));
    EXPECT_EQ(r.intentos, 1);
}

// Busy when a check is due: it waits for its next turn; a check that failed keeps the schedule.
TEST(Revisiones, OcupadoEsperaSuTurnoYUnFalloNoParaNada) {
    Reloj r;
    r.libre = false;
    r.revisiones.fallida();
    EXPECT_FALSE(r.revisiones.reciente());
    r.cola->avanzar(Revisiones::cada);
    EXPECT_EQ(r.intentos, 1);
    r.cola->avanzar(Revisiones::cada);
    EXPECT_EQ(r.intentos, 2) << "tried again a turn later";
    r.libre = true;
    r.cola->avanzar(Revisiones::cada);
    EXPECT_EQ(r.intentos, 3);
    r.cola->avanzar(Revisiones::cada * 3);
    EXPECT_EQ(r.intentos, 3) << "a check that was made schedules its own next one";

    EXPECT_FALSE(r.revisiones.tomarPendiente());
    r.revisiones.dejarParaDespues();
    EXPECT_TRUE(r.revisiones.tomarPendiente());
    EXPECT_FALSE(r.revisiones.tomarPendiente()) << "taken once";
}

TEST(Revisiones, NadaTrasSuFin) {
    auto cola = std::make_shared<ColaPrincipal>();
    int intentos = 0;
    {
        Trabajos fondo(cola);
        Revisiones revisiones(fondo, [&] { return ++intentos, true; });
        revisiones.hecha(1);
    }
    cola->avanzar(Revisiones::cada * 2);
    EXPECT_EQ(intentos, 0) << "a timer of a controller that is gone does nothing";
}

} // namespace
} // namespace brimharrow
