#pragma once
// The sources of a run's contents and the choice among them: the player's own mirrors or caches
// first, then the mirrors the release names, the release server last. Every request of the download
// phase takes its source here as it goes out (OrigenContenidos): the mirror, of those not set aside,
// that would be done soonest given what it has in flight and how fast its bytes have been arriving
// (the first in order on a tie); the release server only when no mirror can take it. A mirror that
// fails, stalls or sends bytes that are not the content is set aside for a while, twice as long each
// time it happens again in the run, and then takes work again. The release server is never set
// aside: its failures follow the retry rules.
//
// Plain bookkeeping under one lock, on the caller's clock: it never waits and never fetches. Any
// thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "installer/reloj.hpp"

namespace brimharrow {

struct PlazosFuentes {
    // A mirror set aside stays aside this long the first time, twice as long each time after that, at
    // most `apartadoMaximo`.
    std::chrono::milliseconds apartado{30'000};
    std::chrono::milliseconds apartadoMaximo{8 * 60'000};
    // A source counts as delivering while its last bytes are this recent.
    std::chrono::milliseconds reciente{4'000};
};

class Fuentes {
  public:
    enum class Clase { propia, espejo, servidor };
    using Plazos = PlazosFuentes;

    // The player's own mirrors (`propias`), then the release's (`delRelease`), then the release server
    // `servidor`: base URLs. A base named twice, or the server's, is taken once, at its first place.
    Fuentes(const std::vector<std::string>& propias, const std::vector<std::string>& delRelease,
            const std::string& servidor, Plazos plazos = {});

    // Sources are numbered in their order; the release server is the last. Fixed once made.
    std::size_t cuantas() const { return fijas_.size(); }
    std::size_t servidor() const { return fijas_.size() - 1; }
    bool hayEspejos() const { return fijas_.size() > 1; }
    const std::string& base(std::size_t fuente) const { return fijas_[fuente].base; }
    Clase clase(std::size_t fuente) const { return fijas_[fuente].clase; }

    // The source that takes a request for `bytes` bytes at `ahora`; from now on they are in flight
    // there, until soltar().
    std::size_t tomar(std::int64_t bytes, Instante ahora);
    // `n` bytes of a request in flight at `fuente` arrived at `ahora`.
    void recibidos(std::size_t fuente, std::int64_t n, Instante ahora);
    // A request taken at `fuente` is over, `sinLlegar` of its bytes never came.
    void soltar(std::size_t fuente, std::int64_t sinLlegar, Instante ahora);
    // `fuente` failed, stalled or sent bytes that are not the content: a mirror is set aside from
    // `ahora` (one already aside stays as it is); the server is not.
    void apartar(std::size_t fuente, Instante ahora);
    bool apartada(std::size_t fuente, Instante ahora) const;

    // How many of the player's own mirrors and of the release's delivered bytes within `reciente`.
    struct Entregando {
        int propias = 0;
        int espejos = 0;
    };
    Entregando entregando(Instante ahora) const;

  private:
    struct Fija {
        std::string base;
        Clase clase;
    };
    struct Estado {
        int enVuelo = 0;
        std::int64_t pendientes = 0; // bytes in flight that have not arrived
        // Bytes per second while it had something in flight; 0 until measured.
        double caudal = 0;
        // The measure under way: since `desde` (busy time only), `medidos` bytes.
        std::optional<Instante> desde;
        std::int64_t medidos = 0;
        Instante libreDesde{}; // when it last had nothing in flight
        Instante apartadaHasta{};
        int apartes = 0;
        std::optional<Instante> ultimos; // its last bytes
    };

    std::vector<Fija> fijas_;
    const Plazos plazos_;
    mutable std::mutex candado_;
    std::vector<Estado> estados_;
};

} // namespace brimharrow
