#pragma once
// Waiting in tests for something to happen: a poll that returns as soon as the condition holds, or
// false once the deadline has passed. A check that something does not happen passes its time to it.

#include <chrono>
#include <thread>

namespace brimharrow::prueba {

template <class F>
bool esperarHasta(F&& condicion, std::chrono::milliseconds limite = std::chrono::seconds(20)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace brimharrow::prueba
