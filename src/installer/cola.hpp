#pragma once
// Shared work queue, byte counter and digest memo for the parallel parts of a run.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "registros/registros.hpp"

namespace brimharrow {

// Entries of a manifest's list by address, in the order a phase takes them: the phases of a run
// pass these along instead of copies of the entries (the list outlives every phase).
using Entradas = std::vector<const ArchivoMan*>;

// The addresses of every entry of `lista`, in its order.
Entradas direccionesDe(const ListaArchivos& lista);
// The entries sorted by address, for std::binary_search with std::less<>.
Entradas porDireccion(Entradas entradas);

// Hands out each entry exactly once, in order, to any number of callers; null once all are out.
class Cola {
  public:
    explicit Cola(Entradas q) : q(std::move(q)) {}
    const ArchivoMan* siguiente();

  private:
    std::mutex c;
    Entradas q;
    std::size_t i = 0;
};

// Bytes reported for one download attempt.
class Contador {
  public:
    void sumar(std::int64_t n) {
        std::lock_guard l(c);
        this->n += n;
    }
    std::int64_t valor() const {
        std::lock_guard l(c);
        return n;
    }

  private:
    mutable std::mutex c;
    std::int64_t n = 0;
};

// Path -> digest of local files already hashed in this run. The lock is never held while hashing.
class Memo {
  public:
    // The file's digest, or none when it cannot be read (nothing is stored then).
    std::optional<std::string> huella(const std::filesystem::path& archivo);

  private:
    std::mutex c;
    std::map<std::string, std::string> m;
};

// Largest first; equal sizes keep their order.
void ordenarPorTamano(Entradas& lista);
// Paths containing `nombre` (case-sensitive) first; each group keeps its order.
void ordenarCandidatos(std::vector<std::string>& rutas, const std::string& nombre);

} // namespace brimharrow
