#include "net/caudal.hpp"

#include <algorithm>

namespace brimharrow {

namespace {
// The bucket holds at most this much of a second's worth: deep enough that a driving thread woken
// late (a busy machine) loses no rate for good, shallow enough that no burst shows over the windows a
// person (or a link) would notice.
constexpr double kRafaga = 0.25;
constexpr double kRafagaMinima = 256 * 1024;
} // namespace

void Caudal::rellenar(std::int64_t limite, Instante ahora) {
    if (ultima_ == Instante{}) ultima_ = ahora;
    const std::chrono::duration<double> paso = ahora - ultima_;
    ultima_ = ahora;
    const double tope = std::max(kRafagaMinima, static_cast<double>(limite) * kRafaga);
    fichas_ = std::min(tope, fichas_ + paso.count() * static_cast<double>(limite));
}

bool Caudal::tomar(std::size_t n, Instante ahora) {
    const std::int64_t limite = this->limite();
    if (limite <= 0) {
        // Unlimited: the bucket starts full whenever a limit comes.
        fichas_ = 0;
        ultima_ = {};
        return true;
    }
    rellenar(limite, ahora);
    if (fichas_ <= 0) return false;
    fichas_ -= static_cast<double>(n);
    return true;
}

bool Caudal::hayFichas(Instante ahora) {
    const std::int64_t limite = this->limite();
    if (limite <= 0) return true;
    rellenar(limite, ahora);
    return fichas_ > 0;
}

} // namespace brimharrow
