#include "registros/lista_archivos.hpp"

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

} // namespace brimharrow
