/*
 * Gives the fuzz targets a check that aborts the process when a property fails, a text view of the
 * raw input, and a strict UTF-8 test that only returns a bool, leaving the caller to decide what
 * bad text means.
 */
#pragma once
// Helpers shared by the fuzz targets.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brimharrow::fuzz {

// Stops the run with a message: libFuzzer saves the input that got here.
[[noreturn]] inline void fallar(const char* que, std::string_view detalle = {}) {
    std::fprintf(stderr, "FALLO: %s\n", que);
    // The view need not end in a NUL, so the precision bounds the read.
    if (!detalle.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detalle.size()), detalle.data());
    std::abort();
}

inline void exigir(bool condicion, const char* que, std::string_view detalle = {}) {
    if (!condicion) fallar(que, detalle);
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
inline bool utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t largo = b < 0x80             ? 1
                            : (b & 0xE0) == 0xC0 ? 2
                            : (b & 0xF0) == 0xE0 ? 3
                            : (b & 0xF8) == 0xF0 ? 4
                                                 : 0;
        if (largo == 0 || i + largo > s.size()) return false;
        // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x1F, leaving 3, and the loop
        // then gives (3 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = largo == 1 ? b : b & (0x7F >> largo);
        for (std::size_t k = 1; k < largo; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Catches overlong forms: C0 80 decodes to 0, below the two-byte minimum of 0x80.
        const std::uint32_t minimo = largo == 1 ? 0 : largo == 2 ? 0x80 : largo == 3 ? 0x800 : 0x10000;
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += largo;
    }
    return true;
}

// Borrows the bytes without copying, so the view must not outlive them.
inline std::string_view vista(const unsigned char* datos, std::size_t n) {
    return {reinterpret_cast<const char*>(datos), n};
}

} // namespace brimharrow::fuzz
