#pragma once
// Block indexes: the blocks of a content as the chunker cuts it (troceo/cortador.hpp), in order, each
// with its length and SHA-256. The publisher writes one beside every large content it stores; an
// update that knows the new content's index builds the file from the blocks its old version already
// has and fetches only the others.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "troceo/cortador.hpp"

namespace brimharrow::bloques {

struct Indice {
    Parametros parametros;
    std::int64_t tamano = 0;     // the content's size: the blocks' lengths add up to it
    std::vector<Bloque> bloques; // in order, each starting where the previous one ends
    bool operator==(const Indice&) const = default;
};

// The index of the content served at "descargas/archivos/<sha256>" is served beside it, at that path
// followed by this suffix.
inline constexpr std::string_view sufijo = ".bloques";
// Contents smaller than this have no index: fetched whole, they cost little.
inline constexpr std::int64_t tamanoMinimo = 4 * 1024 * 1024;

// The index, in its binary form: "BRHBLQ1\n", the three parameters and the size and number of blocks
// (little-endian u32, u32, u32, u64, u64), then each block's length (u32) and SHA-256 (32 bytes). About
// 36 bytes a block: 0.06 % of the content at the default sizes.
std::string codificar(const Indice& indice);

// The index of a content of `tamano` bytes, or none when the text is not one: anything but the exact
// form above, parameters out of bounds, lengths that leave gaps, overlap, fall outside the bounds or do
// not add up to `tamano`. Never throws.
std::optional<Indice> decodificar(std::string_view texto, std::int64_t tamano);

// The most any index is read to: whatever a manifest claims, a larger one is not taken (the file
// then comes whole).
inline constexpr std::size_t largoTope = std::size_t{16} << 20;

// The most an index of a content of `tamano` bytes can take: every block of the smallest minimum,
// and never more than largoTope.
std::size_t largoMaximo(std::int64_t tamano);

} // namespace brimharrow::bloques
