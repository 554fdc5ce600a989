#include "registros/cache_huellas.hpp"

#include <algorithm>
#include <stdexcept>

namespace brimharrow {

std::string_view Huellas::Vista::ruta() const {
    return huellas_->ruta(*registro_);
}
std::int64_t Huellas::Vista::t() const {
    return registro_->t;
}
double Huellas::Vista::m() const {
    return registro_->m;
}

bool Huellas::Vista::mismoDigesto(const Digesto& digesto) const {
    const Registro& r = *registro_;
    if (const auto* b = digesto.bytes()) return r.largoH == crudo && r.digesto == *b;
    return r.largoH != crudo &&
           digesto == std::string_view(huellas_->texto_).substr(r.desde + r.largo, r.largoH);
}

std::string Huellas::Vista::h() const {
    const Registro& r = *registro_;
    if (r.largoH != crudo) return std::string(huellas_->texto_.substr(r.desde + r.largo, r.largoH));
    std::string s(64, '0');
    hexDe(r.digesto, s.data());
    return s;
}

Huellas::Huellas(std::initializer_list<std::pair<std::string_view, Visto>> entradas) {
    for (const auto& [ruta, v] : entradas)
        poner(ruta, v.t, v.m, v.h);
    cerrar();
}

void Huellas::reservar(std::size_t entradas, std::size_t bytesDeRutas) {
    registros_.reserve(entradas);
    texto_.reserve(bytesDeRutas);
}

void Huellas::poner(std::string_view ruta, std::int64_t t, double m, const Digesto& h) {
    Registro r{.desde = texto_.size(), .largo = static_cast<std::uint32_t>(ruta.size()), .t = t, .m = m};
    texto_.append(ruta);
    if (const auto* bytes = h.bytes()) {
        r.largoH = crudo;
        r.digesto = *bytes;
    } else {
        const std::string texto = h.texto();
        r.largoH = static_cast<std::uint32_t>(texto.size());
        texto_.append(texto);
    }
    if (!registros_.empty() && ordenados_) ordenados_ = ruta > this->ruta(registros_.back());
    registros_.push_back(r);
}

void Huellas::cerrar() {
    if (ordenados_) return;
    // Stable: of the entries of one path, the last one given ends up last of its run.
    std::stable_sort(registros_.begin(), registros_.end(),
                     [this](const Registro& a, const Registro& b) { return ruta(a) < ruta(b); });
    auto fin = registros_.begin();
    for (auto it = registros_.begin(); it != registros_.end(); ++it) {
        const bool ultimo = std::next(it) == registros_.end() || ruta(*std::next(it)) != ruta(*it);
        if (ultimo) *fin++ = *it;
    }
    registros_.erase(fin, registros_.end());
    // The text of entries left out stays in the block: a path given twice is rare.
    ordenados_ = true;
}

std::optional<Huellas::Vista> Huellas::buscar(std::string_view ruta) const {
    auto it = std::lower_bound(registros_.begin(), registros_.end(), ruta,
                               [this](const Registro& r, std::string_view x) { return this->ruta(r) < x; });
    if (it == registros_.end() || this->ruta(*it) != ruta) return std::nullopt;
    return Vista(*this, *it);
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
        if (a.ruta() != b.ruta() || a.t() != b.t() || a.m() != b.m() || a.h() != b.h()) return false;
    }
    return true;
}

} // namespace brimharrow
