#pragma once
// The rate limit shared by every transfer of one client: a token bucket that the driving thread
// draws from as bodies arrive. Downloads that find it empty pause until it refills, so the limit
// holds for all of them together, whatever their number.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brimharrow {

class Caudal {
  public:
    using Instante = std::chrono::steady_clock::time_point;

    // Any thread, any time: bytes per second for all transfers together; 0 or less: no limit. Takes
    // effect at the next bytes that arrive.
    void limitar(std::int64_t bytesPorSegundo) { limite_.store(bytesPorSegundo, std::memory_order_relaxed); }
    std::int64_t limite() const { return limite_.load(std::memory_order_relaxed); }

    // Driving thread: whether `n` bytes may be taken now; when they may, they are taken (the bucket
    // may go below zero by one chunk, which the next refills pay back).
    bool tomar(std::size_t n, Instante ahora);
    // Driving thread: whether anything may be taken now.
    bool hayFichas(Instante ahora);

  private:
    void rellenar(std::int64_t limite, Instante ahora);

    std::atomic<std::int64_t> limite_{0};
    // Driving thread only.
    double fichas_ = 0;
    Instante ultima_{};
};

} // namespace brimharrow
