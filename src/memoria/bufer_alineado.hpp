#pragma once
// Buffers that start on a page boundary, for reads and writes that copy between the buffer and the
// page cache. The kernel's copy runs at full speed into or out of such a buffer; into one that starts
// 16 bytes past a boundary (where malloc puts large blocks) it ran three to four times slower on the
// machines measured, which made hashing a cached release 40 % slower than the openssl command.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace brimharrow {

struct LiberarAlineado {
    void operator()(char* p) const noexcept { std::free(p); }
};
using BuferAlineado = std::unique_ptr<char[], LiberarAlineado>;

inline constexpr std::size_t tamanoPagina = 4096;

// `n` bytes (rounded up to whole pages), uninitialised; throws std::bad_alloc.
inline BuferAlineado buferAlineado(std::size_t n) {
    const std::size_t redondeado = (n + tamanoPagina - 1) / tamanoPagina * tamanoPagina;
    void* p = std::aligned_alloc(tamanoPagina, redondeado ? redondeado : tamanoPagina);
    if (!p) throw std::bad_alloc();
    return BuferAlineado(static_cast<char*>(p));
}

} // namespace brimharrow
