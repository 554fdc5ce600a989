#include "entry/corrida_consola.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fallos/fallo.hpp"

namespace brimharrow {
namespace {

using namespace std::chrono_literals;

class Corrida : public ::testing::Test {
  protected:
    std::atomic<Instante::rep> ticks{0};
    std::vector<std::string> lineas;
    ImpresoraProgreso impresora{[this](const std::string& l) { lineas.push_back(l); },
                                [this] { return Instante(Instante::duration(ticks.load())); }};

    void avanzar(Instante::duration d) { ticks += d.count(); }
};

TEST_F(Corrida, ExitoImprimeHechoYDevuelveCero) {
    avanzar(100s); // the run's seconds count from its own start, not from the clock's epoch
    std::thread::id hiloDeLaCorrida;
    const int estado = correrPrueba(
        [&] {
            hiloDeLaCorrida = std::this_thread::get_id();
            impresora.imprimir(Progreso{.modo = Fase::prep});
            avanzar(7s);
        },
        [] { return std::optional<std::string>("1.4.2"); }, impresora);
    EXPECT_EQ(estado, 0);
    EXPECT_NE(hiloDeLaCorrida, std::this_thread::get_id());
    EXPECT_EQ(lineas, (std::vector<std::string>{"prep 0.00/0.00 GB · 0.0 MB/s · 0/0",
                                                "HECHO en 7 s · versión 1.4.2"}));
}

TEST_F(Corrida, ExitoSinVersionInstaladaSigueSiendoCero) {
    EXPECT_EQ(correrPrueba([] {}, [] { return std::optional<std::string>(); }, impresora), 0);
    EXPECT_EQ(lineas, std::vector<std::string>{"HECHO en 0 s · versión ?"});
}

TEST_F(Corrida, CualquierFalloImprimeFalloYDevuelveUno) {
    const std::vector<std::pair<std::function<void()>, std::string>> casos = {
        {[] { throw Fallo::red("estado 404"); }, "FALLO red estado 404 red(\"estado 404\")"},
        {[] { throw Fallo::abierto(); }, "FALLO abierto  abierto"},
        {[] { throw std::runtime_error("roto"); }, "FALLO roto"},
    };
    for (const auto& [instalar, linea] : casos) {
        lineas.clear();
        bool versionPedida = false;
        EXPECT_EQ(correrPrueba(
                      instalar,
                      [&] {
                          versionPedida = true;
                          return std::optional<std::string>("1");
                      },
                      impresora),
                  1);
        EXPECT_EQ(lineas, std::vector<std::string>{linea});
        EXPECT_FALSE(versionPedida);
    }
}

} // namespace
} // namespace brimharrow
