#pragma once
// The chunker: a content cut at boundaries that its own bytes choose (content-defined chunking with
// a rolling gear hash, FastCDC style, with normalised chunk sizes), each block with its length and
// SHA-256. Cutting the same bytes with the same parameters always gives the same blocks, wherever
// they stand in a file: an insertion moves the boundaries near it and no others. A content's block
// index (registros/indice_bloques.hpp) lists its blocks as cut here.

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
    // minimoPosible <= minimo <= medio <= maximo <= maximoPosible, medio a power of two.
    bool validos() const;
    static constexpr std::uint32_t minimoPosible = 4 * 1024;
    static constexpr std::uint32_t maximoPosible = 16 * 1024 * 1024;
};

using Sha256 = std::array<unsigned char, 32>;

struct Bloque {
    std::int64_t desde = 0;
    std::uint32_t largo = 0;
    Sha256 sha{};
    bool operator==(const Bloque&) const = default;
};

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

} // namespace brimharrow::bloques
