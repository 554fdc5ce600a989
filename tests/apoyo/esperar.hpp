#pragma once
// Waiting for a state that another thread or process brings about: the condition is looked at every
// couple of milliseconds, and the wait ends as soon as it holds. The deadline only bounds a test that
// is going to fail anyway, so it is generous: a loaded machine makes a wait longer, never a test red.

#include <chrono>
#include <thread>

namespace brimharrow::prueba {

inline constexpr std::chrono::milliseconds plazoDeEspera = std::chrono::seconds(30);

// Whether `condicion()` came to hold before `plazo` ran out (it is asked once more at the deadline).
template <class F> bool esperarHasta(F&& condicion, std::chrono::milliseconds plazo = plazoDeEspera) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() >= fin) return condicion();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace brimharrow::prueba
