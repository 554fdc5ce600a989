/*
 * Builds and copies file lists, and finds entries by path without moving them. Every insertion
 * goes through `agregar`, which puts the path's characters in the list's own store and makes the
 * entry refer to them; copies re-add entry by entry for that reason. OrdenDeRutas holds only a
 * pointer to the list and positions in it, so it must not outlive the list.
 */
#include "registros/lista_archivos.hpp"

#include <algorithm>
#include <numeric>

namespace brimharrow {

ListaArchivos::ListaArchivos(std::initializer_list<ArchivoMan> entradas) {
    for (const auto& a : entradas)
        push_back(a);
}

ListaArchivos::ListaArchivos(const std::vector<ArchivoMan>& entradas) {
    for (const auto& a : entradas)
        push_back(a);
}

ListaArchivos::ListaArchivos(const ListaArchivos& otra) {
    for (const auto& a : otra)
        push_back(a);
}

ListaArchivos& ListaArchivos::operator=(const ListaArchivos& otra) {
    // The copy is complete before the move, so a failed copy leaves this list as it was.
    if (this != &otra) *this = ListaArchivos(otra);
    return *this;
}

void ListaArchivos::agregar(std::string_view ruta, const Digesto& sha256, std::int64_t tamano) {
    ArchivoMan& nueva = entradas_.emplace_back();
    nueva.ruta.referir(textos_.guardar(ruta));
    nueva.sha256 = sha256;
    nueva.tamano = tamano;
}

void ListaArchivos::clear() {
    entradas_.clear();
    textos_.vaciar();
}

OrdenDeRutas::OrdenDeRutas(const ListaArchivos& lista) : lista_(&lista) {
    const auto menor = [&lista](std::uint32_t a, std::uint32_t b) { return lista[a].ruta < lista[b].ruta; };
    const auto enOrden = std::is_sorted_until(
        lista.begin(), lista.end(), [](const ArchivoMan& a, const ArchivoMan& b) { return a.ruta < b.ruta; });
    if (enOrden == lista.end()) return;
    // With paths b, d, a the ordered part is b, d; sorting the tail and merging gives positions 2,
    // 0, 1.
    orden_.resize(lista.size());
    std::iota(orden_.begin(), orden_.end(), 0u);
    // The ordered part stays; the rest is sorted and merged in (both stable).
    const auto corte = orden_.begin() + (enOrden - lista.begin());
    std::stable_sort(corte, orden_.end(), menor);
    std::inplace_merge(orden_.begin(), corte, orden_.end(), menor);
}

std::size_t OrdenDeRutas::desde(std::string_view ruta) const {
    std::size_t bajo = 0, alto = size();
    while (bajo < alto) {
        const std::size_t medio = bajo + (alto - bajo) / 2;
        if ((*this)[medio].ruta < ruta)
            bajo = medio + 1;
        else
            alto = medio;
    }
    return bajo;
}

} // namespace brimharrow
