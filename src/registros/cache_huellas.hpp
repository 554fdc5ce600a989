#pragma once
// The fingerprint cache: manifest path -> what the file looked like after the last good run (size,
// modification time, the manifest digest of its content). Held compactly, since it has an entry for
// every file of the release: one 32-byte record per entry sorted by path. Read against the release's
// list (vincular), an entry of a listed path keeps no path of its own (it refers to the list's) and,
// when its digest is the listed one, no digest either; the rest keep theirs in stores of the cache.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registros/digesto.hpp"
#include "registros/lista_archivos.hpp"
#include "rutas/textos.hpp"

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
        const Digesto& digesto() const;
        // Whether the entry's digest is `d`, compared without rebuilding its text.
        bool mismoDigesto(const Digesto& d) const { return digesto() == d; }
        std::string h() const { return digesto().texto(); }
        Visto visto() const { return {t(), m(), h()}; }

      private:
        friend class Huellas;
        Vista(const Huellas& huellas, const Registro& registro) : huellas_(&huellas), registro_(&registro) {}
        const Huellas* huellas_;
        const Registro* registro_;
    };

    Huellas() = default;
    Huellas(Huellas&&) noexcept = default;
    Huellas& operator=(Huellas&&) noexcept = default;
    Huellas(const Huellas& otra);
    Huellas& operator=(const Huellas& otra);
    // A path given twice keeps its last entry.
    Huellas(std::initializer_list<std::pair<std::string_view, Visto>> entradas);

    // Building: vincular() first when there is a list, entries in any order, then cerrar() once (a
    // path given twice keeps its last entry).
    // `lista`: the entries of its paths refer to it, which must outlive this cache unchanged (entries
    // may be added to it, none removed).
    void vincular(const ListaArchivos& lista);
    // Room for `entradas` records, reserved only: pages never written take no memory.
    void reservar(std::size_t entradas) { registros_.reserve(entradas); }
    void poner(std::string_view ruta, std::int64_t t, double m, const Digesto& h);
    void cerrar();

    std::optional<Vista> buscar(std::string_view ruta) const;
    // The same for paths asked in ascending order: `pista` (0 at first) is where the last one ended,
    // and the next is looked for from there.
    std::optional<Vista> buscarDesde(std::string_view ruta, std::size_t& pista) const;
    // The entry of `ruta` as a record; throws std::out_of_range when there is none.
    Visto at(std::string_view ruta) const;
    std::size_t size() const { return registros_.size(); }
    bool empty() const { return registros_.empty(); }
    Vista operator[](std::size_t i) const { return Vista(*this, registros_[i]); }

    bool operator==(const Huellas& otra) const;

  private:
    struct Registro {
        const char* ruta = nullptr; // the listed entry's characters, or in textos_
        std::uint32_t largo = 0;
        std::uint32_t digesto = 0; // listado | entry's index in the list, or the index in digestos_
        std::int64_t t = 0;
        double m = 0;
    };
    static constexpr std::uint32_t listado = 0x8000'0000u;

    static std::string_view ruta(const Registro& r) { return {r.ruta, r.largo}; }
    // The listed entry of `ruta`, none when the list has no such path.
    std::optional<std::uint32_t> buscarListado(std::string_view ruta);

    std::vector<Registro> registros_;
    Textos textos_;
    std::vector<Digesto> digestos_;
    const ListaArchivos* lista_ = nullptr;
    std::optional<OrdenDeRutas> ordenLista_; // while building: the list's entries by path
    std::size_t pista_ = 0;                  // where in ordenLista_ the next path most likely is
    bool ordenados_ = true;
};

} // namespace brimharrow
