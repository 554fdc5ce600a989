#pragma once
// A block update's plan: the new content's blocks (from its published index) and, for each, where a
// local file already holds it. A file whose old version is on disk is then built from the blocks it
// has, and only the others are fetched.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "registros/indice_bloques.hpp"

namespace brimharrow {

struct PlanBloques {
    bloques::Indice indice;
    std::filesystem::path viejo;      // the old version, read for the blocks it has
    std::vector<std::int64_t> origen; // per block: its offset in the old file, -1 when it is fetched
    std::vector<bool> enParte;        // per block: already in the partial file of an earlier attempt
    std::int64_t locales = 0;         // bytes the old file gives (and the partial file does not hold)
    std::int64_t guardados = 0;       // bytes the partial file holds already
    std::int64_t aBajar() const { return indice.tamano - locales - guardados; }
};

// The plans of one run, by release path.
using PlanesBloques = std::map<std::string, PlanBloques, std::less<>>;

// Worth a block update: at least this much of the file need not be fetched; below it the file is
// fetched whole, as a few large requests cost less than many small ones and the reading.
inline constexpr double fraccionMinimaLocal = 0.25;

// The note a partial file of a block update carries: other than a whole download's, so neither ever
// continues the other's file as if it were its own.
std::string notaDeBloques(const std::string& sha256);

// ---- What the planning and the update both read ----------------------------------------------

// An open file, closed with this; fd -1 when there is none.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A regular file of the game folder opened for reading, never through a link and never blocking on
// a FIFO; -1 when it is not one.
int abrirLocal(const std::filesystem::path& ruta);

// Whether the `largo` bytes of `fd` at `desde` hash to `sha`.
bool tieneBloque(int fd, std::int64_t desde, std::uint32_t largo, const bloques::Sha256& sha);

} // namespace brimharrow
