/*
 * Keeps a list of sources and, in parallel by index, the load and speed of each, and picks one per
 * request. A request goes through tomar, then recibidos as its bytes arrive, then soltar once;
 * apartar can come in between when the source fails. The lock guards the changing states, while
 * the list is fixed after construction and is read without it.
 */
#include "installer/fuentes.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace brimharrow {

namespace {

// A source's throughput is sampled over at least this much of its busy time: shorter, one block's
// arrival would swing it.
constexpr std::chrono::milliseconds kMuestra{500};

// Makes bases that differ only in trailing slashes compare equal. The result is a view into the
// caller's string.
std::string_view sinBarra(std::string_view base) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return base;
}

double segundos(Instante::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

Fuentes::Fuentes(const std::vector<std::string>& propias, const std::vector<std::string>& delRelease,
                 const std::string& servidor, Plazos plazos)
    : plazos_(plazos) {
    auto poner = [&](const std::string& base, Clase clase) {
        const auto igual = [&](const Fija& f) { return sinBarra(f.base) == sinBarra(base); };
        // The slashes are ignored for comparing only; the base is stored as given.
        if (sinBarra(base) == sinBarra(servidor) || std::any_of(fijas_.begin(), fijas_.end(), igual)) return;
        fijas_.push_back({base, clase});
    };
    for (const auto& b : propias)
        poner(b, Clase::propia);
    for (const auto& b : delRelease)
        poner(b, Clase::espejo);
    // Added unconditionally, so the list is never empty and servidor() can subtract one.
    fijas_.push_back({servidor, Clase::servidor});
    estados_.resize(fijas_.size());
}

std::size_t Fuentes::tomar(std::int64_t bytes, Instante ahora) {
    std::lock_guard l(candado_);
    const std::size_t espejos = servidor();
    // A mirror not measured yet is taken to be as fast as the fastest one measured: it gets its
    // share at once, and its own figure soon.
    double mejorMedido = 0;
    for (std::size_t i = 0; i < espejos; ++i)
        mejorMedido = std::max(mejorMedido, estados_[i].caudal);
    // With no mirror measured, a rate of 1 for all makes the choice fall on the one with the
    // fewest bytes pending.
    const double supuesto = mejorMedido > 0 ? mejorMedido : 1;

    std::size_t elegida = servidor();
    double antes = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < espejos; ++i) {
        const Estado& e = estados_[i];
        if (e.apartadaHasta > ahora) continue;
        const double caudal = e.caudal > 0 ? e.caudal : supuesto;
        // Estimated seconds until this request would be done. For 2 MB, a mirror at 2 MB/s with 6
        // MB pending needs 4 s; an idle unmeasured one, assumed equally fast, needs 1 s and wins.
        const double fin = static_cast<double>(e.pendientes + std::max<std::int64_t>(bytes, 0)) / caudal;
        // Strictly less, so a tie keeps the earlier source, and the server stays chosen if every
        // mirror is set aside.
        if (fin < antes) {
            antes = fin;
            elegida = i;
        }
    }

    Estado& e = estados_[elegida];
    // Going from idle to busy shifts the start of the measure by the idle time: begun at 10.0 s
    // and idle from 10.2 to 15.2, it now starts at 15.0, keeping its 0.2 s of work.
    if (e.enVuelo++ == 0) {
        // Its measure counts busy time only: the time it sat idle is left out.
        if (e.desde)
            *e.desde += ahora - e.libreDesde;
        else
            e.desde = ahora;
    }
    e.pendientes += std::max<std::int64_t>(bytes, 0);
    return elegida;
}

void Fuentes::recibidos(std::size_t fuente, std::int64_t n, Instante ahora) {
    std::lock_guard l(candado_);
    Estado& e = estados_[fuente];
    // Held at zero, so more bytes than announced cannot make the source look less than empty.
    e.pendientes = std::max<std::int64_t>(0, e.pendientes - n);
    e.ultimos = ahora;
    e.medidos += n;
    if (!e.desde) e.desde = ahora;
    const auto lapso = ahora - *e.desde;
    if (lapso >= kMuestra) {
        const double muestra = static_cast<double>(e.medidos) / segundos(lapso);
        // The first sample is taken whole; later ones are averaged with the old figure, so 4 MB/s
        // followed by a sample of 2 MB/s gives 3.
        e.caudal = e.caudal > 0 ? (e.caudal + muestra) / 2 : muestra;
        e.desde = ahora;
        e.medidos = 0;
    }
}

void Fuentes::soltar(std::size_t fuente, std::int64_t sinLlegar, Instante ahora) {
    std::lock_guard l(candado_);
    Estado& e = estados_[fuente];
    e.pendientes = std::max<std::int64_t>(0, e.pendientes - std::max<std::int64_t>(sinLlegar, 0));
    // When the last request ends, nothing can be pending, so any leftover in the count is cleared
    // and the idle time starts.
    if (e.enVuelo > 0 && --e.enVuelo == 0) {
        e.pendientes = 0;
        e.libreDesde = ahora;
    }
}

void Fuentes::apartar(std::size_t fuente, Instante ahora) {
    if (fuente >= servidor()) return;
    std::lock_guard l(candado_);
    Estado& e = estados_[fuente];
    // The requests it had in flight fail one by one: one failure, one back-off.
    if (e.apartadaHasta > ahora) return;
    // The cap keeps the shift within 64 bits. With the default times the waits are 30, 60, 120,
    // 240 and 480 s, then stay at 480.
    const int veces = std::min(e.apartes++, 20);
    const auto lapso = std::min<std::chrono::milliseconds>(plazos_.apartado * (std::int64_t{1} << veces),
                                                           plazos_.apartadoMaximo);
    e.apartadaHasta = ahora + lapso;
}

bool Fuentes::apartada(std::size_t fuente, Instante ahora) const {
    std::lock_guard l(candado_);
    return estados_[fuente].apartadaHasta > ahora;
}

// The loop stops before the server, so whatever is not propia is a mirror of the release. A source
// that has delivered nothing yet has no last time and is skipped.
Fuentes::Entregando Fuentes::entregando(Instante ahora) const {
    std::lock_guard l(candado_);
    Entregando r;
    for (std::size_t i = 0; i < servidor(); ++i) {
        const auto& u = estados_[i].ultimos;
        if (!u || ahora - *u > plazos_.reciente) continue;
        ++(fijas_[i].clase == Clase::propia ? r.propias : r.espejos);
    }
    return r;
}

} // namespace brimharrow
