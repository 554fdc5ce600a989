// Jobs run a few at a time: the window, the order, stopping early (asked by the jobs' own check or
// by the caller's stop) and the first failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "apoyo/esperar.hpp"
#include "fallos/fallo.hpp"
#include "installer/paralelo.hpp"

using namespace brimharrow;
using brimharrow::prueba::esperarHasta;
using namespace std::chrono_literals;

namespace {

TEST(EnParalelo, RespetaLaVentanaYElOrden) {
    std::atomic<int> enMarcha = 0, maximo = 0;
    std::vector<int> orden;
    std::mutex m;
    EXPECT_TRUE(enParalelo(40, 8, [&](std::size_t i, std::stop_token) {
        int ahora = ++enMarcha;
        for (int prev = maximo; prev < ahora && !maximo.compare_exchange_weak(prev, ahora);) {
        }
        {
            std::lock_guard l(m);
            orden.push_back(static_cast<int>(i));
        }
        std::this_thread::sleep_for(2ms); // a job takes a moment, so that several overlap
        --enMarcha;
    }));
    EXPECT_LE(maximo.load(), 8);
    EXPECT_GT(maximo.load(), 1);
    ASSERT_EQ(orden.size(), 40u);
    std::sort(orden.begin(), orden.end());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(orden[i], i);
}

TEST(EnParalelo, ParaDeEmpezarYPideParadaALosQueCorren) {
    std::atomic<int> empezados = 0;
    std::atomic<bool> parado = false;
    bool completo = enParalelo(
        100, 4,
        [&](std::size_t i, std::stop_token t) {
            ++empezados;
            if (i == 0) { // the first to end triggers the stop, once the others run
                EXPECT_TRUE(esperarHasta([&] { return empezados >= 4; }));
                return;
            }
            EXPECT_TRUE(esperarHasta([&] { return t.stop_requested(); }));
            parado = t.stop_requested();
        },
        {}, [] { return false; });
    EXPECT_FALSE(completo);
    EXPECT_EQ(empezados.load(), 4);
    EXPECT_TRUE(parado.load());
}

// The caller's stop (a run cancelled) reaches the running jobs at once, without waiting for one of
// them to end, and starts nothing more; one requested before starts nothing at all.
TEST(EnParalelo, LaParadaDelLlamadorLlegaEnSeguidaALosQueCorren) {
    std::stop_source corrida;
    std::atomic<int> empezados = 0, parados = 0;
    const bool completo = enParalelo(
        100, 4,
        [&](std::size_t, std::stop_token t) {
            if (++empezados == 4) corrida.request_stop(); // every thread holds a job that never ends alone
            if (esperarHasta([&] { return t.stop_requested(); })) ++parados;
        },
        corrida.get_token());
    EXPECT_FALSE(completo);
    EXPECT_EQ(empezados.load(), 4);
    EXPECT_EQ(parados.load(), 4);

    std::atomic<int> mas = 0;
    EXPECT_FALSE(enParalelo(
        10, 2, [&](std::size_t, std::stop_token) { ++mas; }, corrida.get_token()));
    EXPECT_EQ(mas.load(), 0);
}

TEST(EnParalelo, RelanzaLaPrimeraExcepcionTrasEsperarALosQueCorren) {
    std::atomic<int> empezados = 0, terminados = 0;
    EXPECT_THROW(enParalelo(50, 3,
                            [&](std::size_t i, std::stop_token) {
                                if (i == 1) throw Fallo::red("x");
                                ++empezados;
                                std::this_thread::sleep_for(20ms); // still running at the failure
                                ++terminados;
                            }),
                 Fallo);
    EXPECT_EQ(terminados.load(), empezados.load()) << "returned before a running job ended";
    EXPECT_LT(empezados.load(), 49) << "kept starting jobs after a failure";
}

} // namespace
