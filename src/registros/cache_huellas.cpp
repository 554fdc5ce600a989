#include "registros/cache_huellas.hpp"

#include <algorithm>
#include <stdexcept>

namespace brimharrow {

std::string_view Huellas::Vista::ruta() const {
    return Huellas::ruta(*registro_);
}
std::int64_t Huellas::Vista::t() const {
    return registro_->t;
}
double Huellas::Vista::m() const {
    return registro_->m;
}

const Digesto& Huellas::Vista::digesto() const {
    const std::uint32_t d = registro_->digesto;
    if (d & listado) return (*huellas_->lista_)[d & ~listado].sha256;
    return huellas_->digestos_[d];
}

Huellas::Huellas(std::initializer_list<std::pair<std::string_view, Visto>> entradas) {
    for (const auto& [ruta, v] : entradas)
        poner(ruta, v.t, v.m, v.h);
    cerrar();
}

// A copy keeps everything of its own: it may outlive the list the original refers to.
Huellas::Huellas(const Huellas& otra) {
    registros_.reserve(otra.size());
    for (std::size_t i = 0; i < otra.size(); ++i) {
        const Vista v = otra[i];
        poner(v.ruta(), v.t(), v.m(), v.digesto());
    }
    cerrar();
}

Huellas& Huellas::operator=(const Huellas& otra) {
    if (this != &otra) *this = Huellas(otra);
    return *this;
}

void Huellas::vincular(const ListaArchivos& lista) {
    lista_ = &lista;
    ordenLista_.emplace(lista);
    pista_ = 0;
}

std::optional<std::uint32_t> Huellas::buscarListado(std::string_view ruta) {
    if (!ordenLista_) return std::nullopt;
    const OrdenDeRutas& orden = *ordenLista_;
    // The cache is written in path order: the next path is most likely the next one listed.
    std::size_t k = pista_;
    if (k >= orden.size() || orden[k].ruta != ruta) k = orden.desde(ruta);
    if (k >= orden.size() || orden[k].ruta != ruta) return std::nullopt;
    pista_ = k + 1;
    return orden.indice(k);
}

void Huellas::poner(std::string_view ruta, std::int64_t t, double m, const Digesto& h) {
    Registro r{.largo = static_cast<std::uint32_t>(ruta.size()), .t = t, .m = m};
    const auto i = buscarListado(ruta);
    if (i) {
        r.ruta = (*lista_)[*i].ruta.data();
    } else {
        r.ruta = textos_.guardar(ruta).data();
    }
    if (i && (*lista_)[*i].sha256 == h) {
        r.digesto = listado | *i;
    } else {
        r.digesto = static_cast<std::uint32_t>(digestos_.size());
        digestos_.push_back(h);
    }
    if (!registros_.empty() && ordenados_) ordenados_ = ruta > this->ruta(registros_.back());
    registros_.push_back(r);
}

void Huellas::cerrar() {
    ordenLista_.reset();
    if (ordenados_) return;
    // Stable: of the entries of one path, the last one given ends up last of its run.
    std::stable_sort(registros_.begin(), registros_.end(),
                     [](const Registro& a, const Registro& b) { return ruta(a) < ruta(b); });
    auto fin = registros_.begin();
    for (auto it = registros_.begin(); it != registros_.end(); ++it) {
        const bool ultimo = std::next(it) == registros_.end() || ruta(*std::next(it)) != ruta(*it);
        if (ultimo) *fin++ = *it;
    }
    registros_.erase(fin, registros_.end());
    // The text and digests of entries left out stay in their stores: a path given twice is rare.
    ordenados_ = true;
}

std::optional<Huellas::Vista> Huellas::buscar(std::string_view ruta) const {
    std::size_t desde = 0;
    return buscarDesde(ruta, desde);
}

std::optional<Huellas::Vista> Huellas::buscarDesde(std::string_view ruta, std::size_t& pista) const {
    auto desde = registros_.begin() + static_cast<std::ptrdiff_t>(std::min(pista, registros_.size()));
    // Most often the very next entry; otherwise further on, or (a path out of order) anywhere.
    if (desde != registros_.end() && Huellas::ruta(*desde) < ruta)
        desde = std::lower_bound(desde, registros_.end(), ruta,
                                 [](const Registro& r, std::string_view x) { return Huellas::ruta(r) < x; });
    else if (desde == registros_.end() || Huellas::ruta(*desde) != ruta)
        desde = std::lower_bound(registros_.begin(), registros_.end(), ruta,
                                 [](const Registro& r, std::string_view x) { return Huellas::ruta(r) < x; });
    pista = static_cast<std::size_t>(desde - registros_.begin());
    if (desde == registros_.end() || Huellas::ruta(*desde) != ruta) return std::nullopt;
    ++pista;
    return Vista(*this, *desde);
}

Visto Huellas::at(std::string_view ruta) const {
    auto v = buscar(ruta);
    if (!v) throw std::out_of_range("sin huella: " + std::string(ruta));
    return v->visto();
}

bool Huellas::operator==(const Huellas& otra) const {
    if (size() != otra.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        const Vista a = (*this)[i], b = otra[i];
        if (a.ruta() != b.ruta() || a.t() != b.t() || a.m() != b.m() || a.digesto() != b.digesto())
            return false;
    }
    return true;
}

} // namespace brimharrow
