#pragma once
// The fingerprint cache: manifest path -> what the file looked like after the last good run (size,
// modification time, the manifest digest of its content). Held compactly, since it has an entry for
// every file of the release: the paths one after another in one block of text, each digest of 64
// lowercase hex digits as its 32 bytes, one fixed-size record per entry sorted by path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registros/digesto.hpp"

namespace brimharrow {

struct Visto {
    std::int64_t t = 0; // size in bytes
    double m = 0;       // modification time, seconds since 1970
    std::string h;      // manifest digest
    bool operator==(const Visto&) const = default;
};

class Huellas {
    struct Registro;

  public:
    // One entry as it is held: valid while the cache lives unchanged.
    class Vista {
      public:
        std::string_view ruta() const;
        std::int64_t t() const;
        double m() const;
        // Whether the entry's digest is `digesto`, compared without rebuilding its text.
        bool mismoDigesto(const Digesto& digesto) const;
        std::string h() const;
        Visto visto() const { return {t(), m(), h()}; }

      private:
        friend class Huellas;
        Vista(const Huellas& huellas, const Registro& registro) : huellas_(&huellas), registro_(&registro) {}
        const Huellas* huellas_;
        const Registro* registro_;
    };

    Huellas() = default;
    // A path given twice keeps its last entry.
    Huellas(std::initializer_list<std::pair<std::string_view, Visto>> entradas);

    // Building: entries in any order, then cerrar() once (a path given twice keeps its last entry).
    // Adding costs no allocation of its own beyond the two blocks' growth.
    void reservar(std::size_t entradas, std::size_t bytesDeRutas);
    void poner(std::string_view ruta, std::int64_t t, double m, const Digesto& h);
    void cerrar();

    std::optional<Vista> buscar(std::string_view ruta) const;
    // The entry of `ruta` as a record; throws std::out_of_range when there is none.
    Visto at(std::string_view ruta) const;
    std::size_t size() const { return registros_.size(); }
    bool empty() const { return registros_.empty(); }
    Vista operator[](std::size_t i) const { return Vista(*this, registros_[i]); }

    bool operator==(const Huellas& otra) const;

  private:
    struct Registro {
        std::uint64_t desde = 0;  // the path in texto_
        std::uint32_t largo = 0;  // its length
        std::uint32_t largoH = 0; // crudo: the digest in bytes; otherwise its text follows the path
        std::int64_t t = 0;
        double m = 0;
        std::array<unsigned char, 32> digesto{};
    };
    static constexpr std::uint32_t crudo = UINT32_MAX;

    std::string_view ruta(const Registro& r) const {
        return std::string_view(texto_).substr(r.desde, r.largo);
    }

    std::vector<Registro> registros_;
    std::string texto_;
    bool ordenados_ = true;
};

} // namespace brimharrow
