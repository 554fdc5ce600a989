#pragma once
// The controller's background work: every thread it starts is owned here, and none outlives it.
// Each job runs on a thread of its own with a stop token, and its outcome is handed to the main
// thread. When the owner ends (or asks), every job is asked to stop, then joined. The same goes for
// its timers and the callbacks it hands out: what reaches the main thread runs only while the
// Trabajos exists, so its owner's parts may post for themselves without keeping anything alive.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "shell/hilo_principal.hpp"

namespace brimharrow {

class Trabajos {
  public:
    explicit Trabajos(std::shared_ptr<HiloPrincipal> hilo) : hilo_(std::move(hilo)) {}
    // terminar().
    ~Trabajos();
    Trabajos(const Trabajos&) = delete;
    Trabajos& operator=(const Trabajos&) = delete;

    // Runs trabajo(parar) on a thread of its own; then, on the main thread, fin(value) or
    // fin(none, error) with what it threw. `fin` runs once, unless the Trabajos is gone by then.
    // Main thread.
    template <class T>
    void lanzar(std::function<T(std::stop_token)> trabajo,
                std::function<void(std::optional<T>, std::exception_ptr)> fin) {
        auto cuenta = enCurso_;
        ++*cuenta;
        lanzarHilo([hilo = hilo_, cuenta, vivo = std::weak_ptr<int>(vivo_), trabajo = std::move(trabajo),
                    fin = std::move(fin)](std::stop_token parar) {
            std::optional<T> valor;
            std::exception_ptr error;
            try {
                valor = trabajo(parar);
            } catch (...) {
                error = std::current_exception();
            }
            // Moved, not copied: once posted, nothing of the outcome stays on this thread.
            hilo->publicar([cuenta, vivo, fin, valor = std::move(valor), error = std::move(error)]() mutable {
                --*cuenta;
                if (vivo.lock()) fin(std::move(valor), error);
            });
        });
    }

    // Runs `fn` on the main thread once `espera` has passed, if the Trabajos still exists then.
    void tras(std::chrono::milliseconds espera, std::function<void()> fn) {
        hilo_->publicarTras(espera, [vivo = std::weak_ptr<int>(vivo_), fn = std::move(fn)] {
            if (vivo.lock()) fn();
        });
    }

    // `fn` as a callback for others to call on the main thread: it does nothing once the Trabajos is
    // gone.
    template <class... A> std::function<void(A...)> atado(std::function<void(A...)> fn) const {
        return [vivo = std::weak_ptr<int>(vivo_), fn = std::move(fn)](A... a) {
            if (vivo.lock()) fn(std::forward<A>(a)...);
        };
    }

    // Asks every job running now to stop. Main thread.
    void parar();
    // parar(), then waits for every job's thread to end. Their outcomes are posted to the main
    // thread, which runs them later. Main thread.
    void terminar();

    // Jobs whose `fin` has not run yet. Main thread.
    int enCurso() const { return *enCurso_; }

  private:
    struct Hilo {
        std::shared_ptr<std::atomic<bool>> terminado;
        std::jthread hilo;
    };
    void lanzarHilo(std::function<void(std::stop_token)> cuerpo);

    std::shared_ptr<HiloPrincipal> hilo_;
    std::shared_ptr<int> enCurso_ = std::make_shared<int>(0); // main thread only
    std::shared_ptr<int> vivo_ = std::make_shared<int>(0);    // what was posted runs while it is held
    std::vector<Hilo> hilos_;                                 // main thread only
};

} // namespace brimharrow
