#pragma once
// Helpers shared by the fuzz targets.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brimharrow::fuzz {

// Stops the run with a message: libFuzzer saves the input that got here.
[[noreturn]] inline void fallar(const char* que, std::string_view detalle = {}) {
    std::fprintf(stderr, "FALLO: %s\n", que);
    if (!detalle.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detalle.size()), detalle.data());
    std::abort();
}

inline void exigir(bool condicion, const char* que, std::string_view detalle = {}) {
    if (!condicion) fallar(que, detalle);
}

inline std::string_view vista(const unsigned char* datos, std::size_t n) {
    return {reinterpret_cast<const char*>(datos), n};
}

} // namespace brimharrow::fuzz
