#pragma once
// Block indexes: a content cut at boundaries that its own bytes choose (content-defined chunking with
// a rolling gear hash, FastCDC style, with normalised chunk sizes), each block with its length and
// SHA-256. The publisher writes one beside every large content it stores; an update that knows the
// new content's index builds the file from the blocks its old version already has and fetches only
// the others. Cutting the same bytes with the same parameters always gives the same blocks, wherever
// they stand in a file: an insertion moves the boundaries near it and no others.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brimharrow::bloques {

// The chunker's parameters, recorded in every index. `medio` is a power of two: the expected block
// size. A block is never shorter than `minimo` (but the last) nor longer than `maximo`.
struct Parametros {
    std::uint32_t minimo = 16 * 1024;
    std::uint32_t medio = 64 * 1024;
    std::uint32_t maximo = 256 * 1024;
    bool operator==(const Parametros&) const = default;
    // 4 KiB <= minimo <= medio <= maximo <= 16 MiB, medio a power of two.
    bool validos() const;
};

using Sha256 = std::array<unsigned char, 32>;

struct Bloque {
    std::int64_t desde = 0;
    std::uint32_t largo = 0;
    Sha256 sha{};
    bool operator==(const Bloque&) const = default;
};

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

// Finds the block boundaries in a stream fed in pieces of any size.
class Cortador {
  public:
    explicit Cortador(Parametros p);
    // How many bytes of `datos` belong to the current block: all of them (the block goes on), or
    // fewer, up to and including the byte where it ends. Feed the rest again after a cut.
    std::size_t alimentar(const unsigned char* datos, std::size_t n, bool& corte);

  private:
    Parametros p_;
    std::uint64_t mascaraCorta_, mascaraLarga_;
    std::uint64_t h_ = 0;
    std::uint32_t largo_ = 0;
};

// The blocks of the open file `fd` from its start to its end, as the index of its content would list
// them: read in large pieces, cut and hashed in one pass. Throws std::system_error when it cannot be
// read, Cancelado when `parar` fires.
std::vector<Bloque> bloquesDe(int fd, const Parametros& p, std::stop_token parar = {});

// The index, in its binary form: "BRHBLQ1\n", the three parameters and the size and number of blocks
// (little-endian u32, u32, u32, u64, u64), then each block's length (u32) and SHA-256 (32 bytes). About
// 36 bytes a block: 0.06 % of the content at the default sizes.
std::string codificar(const Indice& indice);

// The index of a content of `tamano` bytes, or none when the text is not one: anything but the exact
// form above, parameters out of bounds, lengths that leave gaps, overlap, fall outside the bounds or do
// not add up to `tamano`. Never throws.
std::optional<Indice> decodificar(std::string_view texto, std::int64_t tamano);

// The most an index of a content of `tamano` bytes can take: every block of the smallest minimum.
std::size_t largoMaximo(std::int64_t tamano);

} // namespace brimharrow::bloques
