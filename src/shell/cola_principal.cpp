/*
 * Hands work from other threads to the one that drains the queue, and replays delayed work on a
 * hand-moved clock. Ready entries wait in a deque and timed ones in a map ordered by due time,
 * with one mutex guarding both and the clock. Entries run with the mutex released, so a callback
 * can post more work without deadlock.
 */
#include "shell/cola_principal.hpp"

namespace brimharrow {

void ColaPrincipal::publicar(std::function<void()> fn) {
    {
        std::lock_guard l(candado_);
        listos_.push_back(std::move(fn));
    }
    hay_.notify_all();
}

void ColaPrincipal::publicarTras(std::chrono::milliseconds espera, std::function<void()> fn) {
    std::lock_guard l(candado_);
    programados_.emplace(reloj_ + espera, std::move(fn));
}

bool ColaPrincipal::tomar(std::function<void()>& fn) {
    std::lock_guard l(candado_);
    if (listos_.empty()) return false;
    fn = std::move(listos_.front());
    listos_.pop_front();
    return true;
}

std::size_t ColaPrincipal::procesar() {
    std::size_t n = 0;
    for (std::function<void()> fn; tomar(fn); ++n)
        fn();
    return n;
}

bool ColaPrincipal::esperar(const std::function<bool()>& condicion, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
        if (condicion()) return true;
        std::function<void()> fn;
        if (!tomar(fn)) {
            std::unique_lock l(candado_);
            // Timed entries don't wake this wait. At the deadline the condition gets one last
            // look, since another thread may have made it true without posting.
            if (!hay_.wait_until(l, fin, [&] { return !listos_.empty(); })) return condicion();
            continue;
        }
        fn();
    }
}

void ColaPrincipal::avanzar(std::chrono::milliseconds tiempo) {
    const auto meta = ahora() + tiempo;
    for (;;) {
        // Ready entries go first, so delays they request count from the current time. Advancing
        // 100 from 0 with an entry at 30 that schedules another 50 later runs them at 30 and 80,
        // then leaves the clock at 100.
        procesar();
        std::function<void()> fn;
        {
            std::lock_guard l(candado_);
            auto it = programados_.begin();
            if (it == programados_.end() || it->first > meta) {
                reloj_ = meta;
                return;
            }
            reloj_ = it->first;
            fn = std::move(it->second);
            programados_.erase(it);
        }
        fn();
    }
}

std::chrono::milliseconds ColaPrincipal::ahora() const {
    std::lock_guard l(candado_);
    return reloj_;
}

} // namespace brimharrow
