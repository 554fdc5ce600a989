/*
 * Keeps the list of job threads: each launch first drops those that have ended, and shutdown stops
 * and joins the rest.
 */
#include "shell/trabajos.hpp"

namespace brimharrow {

Trabajos::~Trabajos() {
    terminar();
}

void Trabajos::terminar() {
    parar();
    // All were asked to stop first, so they wind down together.
    for (auto& h : hilos_)
        if (h.hilo.joinable()) h.hilo.join();
    hilos_.clear();
}

void Trabajos::parar() {
    for (auto& h : hilos_)
        h.hilo.request_stop();
}

void Trabajos::lanzarHilo(std::function<void(std::stop_token)> cuerpo) {
    // Threads that have ended are joined (at once) and forgotten.
    std::erase_if(hilos_, [](const Hilo& h) { return h.terminado->load(std::memory_order_acquire); });
    auto terminado = std::make_shared<std::atomic<bool>>(false);
    hilos_.push_back({terminado, std::jthread([terminado, cuerpo = std::move(cuerpo)](std::stop_token parar) {
                          cuerpo(parar);
                          // Pairs with the acquire load above: once true is seen, cuerpo has
                          // returned.
                          terminado->store(true, std::memory_order_release);
                      })});
}

} // namespace brimharrow
