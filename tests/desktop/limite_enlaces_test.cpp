#include "desktop/limite_enlaces.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace brimharrow {
namespace {

using namespace std::chrono_literals;
using Reloj = LimiteEnlaces::Reloj;

struct Peticion {
    std::chrono::milliseconds cuando; // since the first link the page asked for
    bool abre;
};

struct Caso {
    const char* nombre;
    std::vector<Peticion> peticiones;
};

// Each case: the links a page asks for, in order, and which of them reach the browser with the window's
// interval of 2 s.
TEST(LimiteEnlaces, ElPrimeroAbreLuegoUnoCadaDosSegundos) {
    const std::vector<Caso> casos = {
        {"one link", {{0ms, true}}},
        {"a burst: only the first",
         {{0ms, true}, {1ms, false}, {10ms, false}, {500ms, false}, {1999ms, false}}},
        {"exactly the interval later", {{0ms, true}, {2000ms, true}, {4000ms, true}}},
        {"just short of it", {{0ms, true}, {1999ms, false}, {2000ms, true}, {3999ms, false}}},
        {"a dropped link does not push the next one back",
         {{0ms, true}, {1500ms, false}, {1900ms, false}, {2100ms, true}, {3000ms, false}, {4100ms, true}}},
        {"a page that never stops: one every 2 s",
         {{0ms, true}, {125ms, false}, {1875ms, false}, {2000ms, true}, {3875ms, false}, {4000ms, true}}},
        {"a player clicking now and then", {{0ms, true}, {7000ms, true}, {30000ms, true}, {30500ms, false}}},
        {"two at the same instant", {{0ms, true}, {0ms, false}, {2000ms, true}, {2000ms, false}}},
    };
    // Any starting point of the clock: the rule depends on differences only.
    for (const auto inicio : {Reloj::time_point{}, Reloj::time_point{} + 86'400s, Reloj::now()}) {
        for (const auto& caso : casos) {
            LimiteEnlaces limite;
            for (const auto& p : caso.peticiones)
                EXPECT_EQ(limite.permitir(inicio + p.cuando), p.abre)
                    << caso.nombre << ": the link at " << p.cuando.count() << " ms";
        }
    }
}

// A page asking 64 times in 8 seconds, as fast as a timer lets it, reaches the browser 4 times.
TEST(LimiteEnlaces, SesentaYCuatroEnOchoSegundosAbrenCuatro) {
    LimiteEnlaces limite;
    const auto inicio = Reloj::now();
    int abiertos = 0;
    for (int i = 0; i < 64; ++i)
        abiertos += limite.permitir(inicio + i * 125ms);
    EXPECT_EQ(abiertos, 4);
}

TEST(LimiteEnlaces, OtroIntervalo) {
    LimiteEnlaces limite(500ms);
    const auto inicio = Reloj::now();
    EXPECT_TRUE(limite.permitir(inicio));
    EXPECT_FALSE(limite.permitir(inicio + 499ms));
    EXPECT_TRUE(limite.permitir(inicio + 500ms));
    EXPECT_FALSE(limite.permitir(inicio + 999ms));
    EXPECT_TRUE(limite.permitir(inicio + 1000ms));
}

} // namespace
} // namespace brimharrow
