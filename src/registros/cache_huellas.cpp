#include "registros/cache_huellas.hpp"

#include <algorithm>
#include <stdexcept>

namespace brimharrow {

namespace {

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1; // upper case too: its text would not come back the same
}

// 64 lowercase hex digits as their 32 bytes; none for any other text.
std::optional<std::array<unsigned char, 32>> bytesDe(std::string_view h) {
    if (h.size() != 64) return std::nullopt;
    std::array<unsigned char, 32> r{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int alto = valorHex(h[2 * i]), bajo = valorHex(h[2 * i + 1]);
        if (alto < 0 || bajo < 0) return std::nullopt;
        r[i] = static_cast<unsigned char>(alto << 4 | bajo);
    }
    return r;
}

constexpr char digitos[] = "0123456789abcdef";

} // namespace

std::string_view Huellas::Vista::ruta() const {
    return huellas_->ruta(*registro_);
}
std::int64_t Huellas::Vista::t() const {
    return registro_->t;
}
double Huellas::Vista::m() const {
    return registro_->m;
}

bool Huellas::Vista::mismoDigesto(std::string_view digesto) const {
    const Registro& r = *registro_;
    if (r.largoH != crudo)
        return std::string_view(huellas_->texto_).substr(r.desde + r.largo, r.largoH) == digesto;
    if (digesto.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i)
        if (digesto[2 * i] != digitos[r.digesto[i] >> 4] || digesto[2 * i + 1] != digitos[r.digesto[i] & 0xf])
            return false;
    return true;
}

std::string Huellas::Vista::h() const {
    const Registro& r = *registro_;
    if (r.largoH != crudo) return std::string(huellas_->texto_.substr(r.desde + r.largo, r.largoH));
    std::string s(64, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        s[2 * i] = digitos[r.digesto[i] >> 4];
        s[2 * i + 1] = digitos[r.digesto[i] & 0xf];
    }
    return s;
}

Huellas::Huellas(std::initializer_list<std::pair<std::string, Visto>> entradas) {
    for (const auto& [ruta, v] : entradas)
        poner(ruta, v.t, v.m, v.h);
    cerrar();
}

void Huellas::reservar(std::size_t entradas, std::size_t bytesDeRutas) {
    registros_.reserve(entradas);
    texto_.reserve(bytesDeRutas);
}

void Huellas::poner(std::string_view ruta, std::int64_t t, double m, std::string_view h) {
    Registro r{.desde = texto_.size(), .largo = static_cast<std::uint32_t>(ruta.size()), .t = t, .m = m};
    texto_.append(ruta);
    if (auto bytes = bytesDe(h)) {
        r.largoH = crudo;
        r.digesto = *bytes;
    } else {
        r.largoH = static_cast<std::uint32_t>(h.size());
        texto_.append(h);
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
