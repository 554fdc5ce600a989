/*
 * Turns a block index into its binary form and back. All the checks sit on the reading side: first
 * the mark and header, then the exact byte count, then each block in turn, with a running offset
 * that must end at the content's size. Block offsets are not stored; they are rebuilt by adding up
 * the lengths. Writer and reader share one layout, so a field changed in one must change in the
 * other.
 */
#include "registros/indice_bloques.hpp"

#include <algorithm>
#include <cstring>

namespace brimharrow::bloques {

namespace {

constexpr std::string_view kMarca = "BRHBLQ1\n";
// Mark, three u32 and two u64 make 36 bytes; decodificar reads the fields by fixed offsets (8, 12,
// 16, 20, 28) that follow from this sum.
constexpr std::size_t kCabecera = 8 + 4 * 3 + 8 * 2;
constexpr std::size_t kPorBloque = 4 + 32;

void escribirU32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void escribirU64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Starts at the highest byte: 01 02 gives 0x0201, 513. The unsigned cast keeps bytes from 0x80 up
// from being sign-extended. Callers check the length first.
std::uint64_t leerLE(std::string_view s, std::size_t desde, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[desde + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

std::string codificar(const Indice& indice) {
    std::string s(kMarca);
    s.reserve(kCabecera + indice.bloques.size() * kPorBloque);
    escribirU32(s, indice.parametros.minimo);
    escribirU32(s, indice.parametros.medio);
    escribirU32(s, indice.parametros.maximo);
    escribirU64(s, static_cast<std::uint64_t>(indice.tamano));
    escribirU64(s, indice.bloques.size());
    for (const auto& b : indice.bloques) {
        escribirU32(s, b.largo);
        s.append(reinterpret_cast<const char*>(b.sha.data()), b.sha.size());
    }
    return s;
}

std::optional<Indice> decodificar(std::string_view t, std::int64_t tamano) {
    if (tamano < 0 || t.size() < kCabecera || t.substr(0, kMarca.size()) != kMarca) return std::nullopt;
    Indice r;
    r.parametros.minimo = static_cast<std::uint32_t>(leerLE(t, 8, 4));
    r.parametros.medio = static_cast<std::uint32_t>(leerLE(t, 12, 4));
    r.parametros.maximo = static_cast<std::uint32_t>(leerLE(t, 16, 4));
    const std::uint64_t declarado = leerLE(t, 20, 8);
    const std::uint64_t n = leerLE(t, 28, 8);
    // Parameters are checked before `minimo` serves as a divisor below.
    if (!r.parametros.validos() || declarado != static_cast<std::uint64_t>(tamano)) return std::nullopt;
    // Exactly the blocks it announces, and no more of them than the content can hold.
    if (n > static_cast<std::uint64_t>(tamano) / r.parametros.minimo + 1 ||
        t.size() != kCabecera + n * kPorBloque)
        return std::nullopt;
    r.tamano = tamano;
    r.bloques.reserve(n);
    std::int64_t desde = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::size_t en = kCabecera + k * kPorBloque;
        Bloque b;
        b.desde = desde;
        b.largo = static_cast<std::uint32_t>(leerLE(t, en, 4));
        const bool ultimo = k + 1 == n;
        // Only the last block may be under the minimum, since the content's end cuts it.
        if (b.largo == 0 || b.largo > r.parametros.maximo || (!ultimo && b.largo < r.parametros.minimo))
            return std::nullopt;
        if (b.largo > tamano - desde) return std::nullopt;
        std::memcpy(b.sha.data(), t.data() + en + 4, b.sha.size());
        desde += b.largo;
        r.bloques.push_back(b);
    }
    if (desde != tamano) return std::nullopt;
    return r;
}

// A negative size counts as zero, which still allows one block: 36 + 36 = 72 bytes.
std::size_t largoMaximo(std::int64_t tamano) {
    const std::size_t bloques =
        static_cast<std::size_t>(std::max<std::int64_t>(tamano, 0)) / Parametros::minimoPosible + 1;
    return std::min(largoTope, kCabecera + bloques * kPorBloque);
}

} // namespace brimharrow::bloques
