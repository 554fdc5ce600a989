/*
 * Worker threads draw job numbers from one shared counter until it reaches n or a stop is flagged;
 * counter, flag and first exception share one mutex, which is released while a job or seguir runs.
 */
#include "installer/paralelo.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brimharrow {

bool enParalelo(std::size_t n, std::size_t ventana,
                const std::function<void(std::size_t, std::stop_token)>& trabajo,
                const std::function<bool()>& seguir) {
    std::mutex candado;
    std::size_t siguiente = 0;
    bool detenido = false;
    std::exception_ptr primero;
    std::stop_source parar;

    auto hilo = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard l(candado);
                if (detenido || siguiente >= n) return;
                i = siguiente++;
            }
            try {
                trabajo(i, parar.get_token());
            } catch (...) {
                std::lock_guard l(candado);
                if (!primero) primero = std::current_exception();
                detenido = true;
                // Back to the top of the loop, where the flag ends this thread; seguir is not
                // asked after a throw.
                continue;
            }
            if (!seguir()) {
                {
                    std::lock_guard l(candado);
                    detenido = true;
                }
                parar.request_stop();
            }
        }
    };

    {
        std::vector<std::jthread> hilos;
        const std::size_t cuantos = std::min(n, ventana);
        hilos.reserve(cuantos);
        for (std::size_t k = 0; k < cuantos; ++k)
            hilos.emplace_back(hilo);
    }
    // Leaving the block above destroyed the jthreads, which joins them, so both results can be
    // read without the mutex.
    if (primero) std::rethrow_exception(primero);
    return !detenido;
}

} // namespace brimharrow
