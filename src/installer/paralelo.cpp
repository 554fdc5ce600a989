/*
 * Worker threads draw the next index from a counter under one mutex, which also guards the stop
 * flag and the first exception; the calling thread waits for them, then rethrows or reports.
 */
#include "installer/paralelo.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brimharrow {

bool enParalelo(std::size_t n, std::size_t ventana,
                const std::function<void(std::size_t, std::stop_token)>& trabajo, std::stop_token parar,
                const std::function<bool()>& seguir) {
    std::mutex candado;
    std::size_t siguiente = 0;
    bool detenido = false;
    std::exception_ptr primero;
    // The jobs' own stop: requested by `seguir`, and by the caller's stop as soon as it comes.
    std::stop_source propia;
    // Runs on the thread that requests the caller's stop, or right here when it was already
    // requested.
    const std::stop_callback enlace(parar, [&propia] { propia.request_stop(); });

    auto hilo = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard l(candado);
                if (parar.stop_requested()) detenido = true;
                if (detenido || siguiente >= n) return;
                i = siguiente++;
            }
            try {
                trabajo(i, propia.get_token());
            } catch (...) {
                std::lock_guard l(candado);
                if (!primero) primero = std::current_exception();
                detenido = true;
                // Back to the top, where the flag just set ends this thread; propia is not asked
                // to stop, so running jobs finish.
                continue;
            }
            if (parar.stop_requested() || !seguir()) {
                {
                    std::lock_guard l(candado);
                    detenido = true;
                }
                propia.request_stop();
            }
        }
    };

    {
        // The jthreads join at the closing brace, so the results are read below without the lock.
        std::vector<std::jthread> hilos;
        const std::size_t cuantos = std::min(n, ventana);
        hilos.reserve(cuantos);
        for (std::size_t k = 0; k < cuantos; ++k)
            hilos.emplace_back(hilo);
    }
    if (primero) std::rethrow_exception(primero);
    return !detenido;
}

} // namespace brimharrow
