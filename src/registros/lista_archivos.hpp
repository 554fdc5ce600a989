#pragma once
// The files of a release: one entry per file, and the list of them that a manifest holds. A list keeps
// its entries where they are for its whole life (adding one moves none of the others, so addresses of
// entries stay valid) and the characters of every path in one store of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "registros/digesto.hpp"
#include "rutas/ruta.hpp"
#include "rutas/textos.hpp"

namespace brimharrow {

struct ArchivoMan {
    Ruta ruta;      // relative to the game's application folder, "/" separated
    Digesto sha256; // 64 hex digits in every valid release
    std::int64_t tamano = 0;
    bool operator==(const ArchivoMan&) const = default;
};

class ListaArchivos {
    using Entradas = std::deque<ArchivoMan>;

  public:
    using value_type = ArchivoMan;
    using iterator = Entradas::iterator;
    using const_iterator = Entradas::const_iterator;
    using size_type = std::size_t;

    ListaArchivos() = default;
    ListaArchivos(std::initializer_list<ArchivoMan> entradas);
    explicit ListaArchivos(const std::vector<ArchivoMan>& entradas);
    ListaArchivos(const ListaArchivos& otra);
    ListaArchivos& operator=(const ListaArchivos& otra);
    ListaArchivos(ListaArchivos&&) noexcept = default;
    ListaArchivos& operator=(ListaArchivos&&) noexcept = default;

    // The entry goes at the end with its path copied into the list's store.
    void push_back(const ArchivoMan& a) { agregar(a.ruta, a.sha256, a.tamano); }
    void agregar(std::string_view ruta, const Digesto& sha256, std::int64_t tamano);
    // Entries after `pos` move down one place (and their paths become copies of their own).
    iterator erase(const_iterator pos) { return entradas_.erase(pos); }
    void clear();

    std::size_t size() const { return entradas_.size(); }
    bool empty() const { return entradas_.empty(); }
    ArchivoMan& operator[](std::size_t i) { return entradas_[i]; }
    const ArchivoMan& operator[](std::size_t i) const { return entradas_[i]; }
    ArchivoMan& front() { return entradas_.front(); }
    const ArchivoMan& front() const { return entradas_.front(); }
    ArchivoMan& back() { return entradas_.back(); }
    const ArchivoMan& back() const { return entradas_.back(); }
    iterator begin() { return entradas_.begin(); }
    iterator end() { return entradas_.end(); }
    const_iterator begin() const { return entradas_.begin(); }
    const_iterator end() const { return entradas_.end(); }

    bool operator==(const ListaArchivos& otra) const { return entradas_ == otra.entradas_; }

  private:
    Entradas entradas_;
    Textos textos_;
};

// The entries of a list in path order (of a path listed twice, the earlier entry first), for lookups
// by path that copy no path. Valid while the list keeps its entries. A list in path order needs no
// index; one in order but for a few entries added at its end (the usual manifest) is put in order in
// linear time.
class OrdenDeRutas {
  public:
    explicit OrdenDeRutas(const ListaArchivos& lista);

    std::size_t size() const { return lista_->size(); }
    // The position in the list of the k-th entry in path order.
    std::uint32_t indice(std::size_t k) const {
        return orden_.empty() ? static_cast<std::uint32_t>(k) : orden_[k];
    }
    const ArchivoMan& operator[](std::size_t k) const { return (*lista_)[indice(k)]; }
    // The first place in path order whose path is not less than `ruta` (size() when none).
    std::size_t desde(std::string_view ruta) const;
    // Whether some entry has exactly this path.
    bool contiene(std::string_view ruta) const {
        const std::size_t k = desde(ruta);
        return k < size() && (*this)[k].ruta == ruta;
    }

  private:
    const ListaArchivos* lista_;
    std::vector<std::uint32_t> orden_; // empty: the list's own order is path order
};

} // namespace brimharrow
