#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"
#include "installer/paralelo.hpp"

using namespace brimharrow;
using brimharrow::prueba::sinRed;
using namespace std::chrono_literals;

namespace {

TEST(Informe, VentanaDeVelocidadDescartaMuestrasViejasYConservaDos) {
    auto inst = Instalador::crear("/tmp/no-importa", sinRed(), Juego::brimharrow());
    const Instante t0 = Reloj::now();
    // Cumulative bytes 1000 at 0 s, 2000 at 1 s, ... 6000 at 6 s.
    for (int s : {0, 1, 2, 3, 6})
        inst->sumarBajados(1000, t0 + std::chrono::seconds(s));
    // 0 s, 1 s and 2 s samples are older than 6.5 - 4 = 2.5 s; at 6.5 s the 3 and 6 s samples remain:
    // (5000 - 4000) bytes over max(3 s, 3.5 s).
    Progreso p = inst->informe(Fase::desc, 1'000'000, 10, t0 + 6500ms);
    EXPECT_NEAR(p.vel, 1000.0 / 3.5, 1e-6);
    EXPECT_EQ(p.resta, -1) << "no estimate below 1000 B/s";
    EXPECT_EQ(p.hecho, 5000);

    // Two samples always stay, however old.
    p = inst->informe(Fase::desc, 1'000'000, 10, t0 + 100s);
    EXPECT_NEAR(p.vel, 1000.0 / 97.0, 1e-6);
}

TEST(Informe, EstimacionHechoAcotadoYPausa) {
    auto inst = Instalador::crear("/tmp/no-importa", sinRed(), Juego::brimharrow());
    const Instante t0 = Reloj::now();
    inst->sumarBajados(1'000'000, t0);
    inst->sumarBajados(1'000'000, t0 + 1s);
    Progreso p = inst->informe(Fase::desc, 3'000'000, 3, t0 + 1s);
    EXPECT_DOUBLE_EQ(p.vel, 1'000'000.0);
    EXPECT_DOUBLE_EQ(p.resta, 1.0);
    EXPECT_EQ(p.porBajar, -1);
    EXPECT_FALSE(p.pausado);

    // hecho never shows more than total.
    EXPECT_EQ(inst->informe(Fase::desc, 1'500'000, 3, t0 + 1s).hecho, 1'500'000);

    // Samples closer than 0.4 s give no speed.
    auto otro = Instalador::crear("/tmp/no-importa", sinRed(), Juego::brimharrow());
    otro->sumarBajados(10, t0);
    otro->sumarBajados(10, t0 + 300ms);
    EXPECT_EQ(otro->informe(Fase::desc, 100, 1, t0 + 300ms).vel, 0);

    // A pause empties the window: no speed until two new samples 0.4 s apart.
    inst->pausar(true);
    p = inst->informe(Fase::desc, 3'000'000, 3, t0 + 2s);
    EXPECT_TRUE(p.pausado);
    EXPECT_EQ(p.vel, 0);
    EXPECT_EQ(p.resta, -1);
    inst->pausar(false);
    EXPECT_FALSE(inst->pausado());
}

TEST(EspacioLibre, PreguntaAlAntepasadoExistenteMasCercano) {
    prueba::CarpetaTemporal tmp;
    auto inst = Instalador::crear(tmp / "no/existe/todavia", sinRed(), Juego::brimharrow());
    EXPECT_GT(inst->espacioLibre(), 0);
}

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
        std::this_thread::sleep_for(2ms);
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
                while (empezados < 4)
                    std::this_thread::sleep_for(1ms);
                return;
            }
            while (!t.stop_requested())
                std::this_thread::sleep_for(1ms);
            parado = true;
        },
        [] { return false; });
    EXPECT_FALSE(completo);
    EXPECT_EQ(empezados.load(), 4);
    EXPECT_TRUE(parado.load());
}

TEST(EnParalelo, RelanzaLaPrimeraExcepcionTrasEsperarALosQueCorren) {
    std::atomic<int> empezados = 0, terminados = 0;
    EXPECT_THROW(enParalelo(50, 3,
                            [&](std::size_t i, std::stop_token) {
                                if (i == 1) throw Fallo::red("x");
                                ++empezados;
                                std::this_thread::sleep_for(20ms);
                                ++terminados;
                            }),
                 Fallo);
    EXPECT_EQ(terminados.load(), empezados.load()) << "returned before a running job ended";
    EXPECT_LT(empezados.load(), 49) << "kept starting jobs after a failure";
}

} // namespace
