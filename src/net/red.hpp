#pragma once
// The transfer client for the release server. One libcurl multi handle driven by one thread; at most
// 8 connections per host, connections reused; every connection configured by configurarConexion
// (the pinned leaf certificate above all). One operation, pedir: a request (peticion.hpp) whose body
// goes into a sink (sumidero.hpp).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "fallos/fallo.hpp"
#include "net/peticion.hpp"
#include "net/sumidero.hpp"

namespace brimharrow {

// How long a request may go without receiving anything (also the limit for opening a connection),
// and the bounds that keep a server sending a trickle from holding a request for ever: a document has
// a deadline, a content a least rate. A slow download that keeps moving faster than that never fails.
// Tests shorten these.
struct PlazosRed {
    std::chrono::seconds consulta{20}; // documents (Peticion::tamano -1)
    std::chrono::seconds descarga{30}; // contents of known size
    // The pause before a failed download is tried again: n times this before attempt n + 1 (see
    // Reintentos).
    std::chrono::milliseconds reintento{1000};
    // A mirror's request (Peticion::espejo) may go this long without receiving anything, opening its
    // connection included: a mirror that stalls leaves its work to another source long before the
    // release server would be given up on, and one that keeps sending, however slowly, never fails.
    std::chrono::seconds espejo{5};
    // A mirror that failed is set aside for this long, twice as long each time after that in a run
    // (see Fuentes).
    std::chrono::milliseconds apartado{30'000};
    // A document's whole request at most, however it trickles in.
    std::chrono::seconds documento{120};
    // The least a content's transfer may average over `descarga` (bytes/s), or over `espejo` from a
    // mirror, before it fails as stalled (and goes on from what it kept); under a download limit, a
    // share of the limit when that is lower.
    std::int64_t ritmoMinimo = 100;
};

class Red {
  public:
    // The process-wide client, pinned to huellaCertificado(); created on first use, never destroyed.
    static const std::shared_ptr<Red>& compartida();

    // A client pinned to the given fingerprint (tests use their own certificates). An empty
    // fingerprint trusts no server. Only https URLs are fetched.
    explicit Red(std::string huella, PlazosRed plazos = {});
    // Requests still in flight end as cancelled (Cancelado).
    ~Red();
    Red(const Red&) = delete;
    Red& operator=(const Red&) = delete;

    const PlazosRed& plazos() const;

    // One request, one attempt: the sink adjusts it (sumidero.ajustar), the answer is checked against
    // it (see Peticion), and the body goes into the sink on the caller's thread as it arrives (the
    // client's own thread receives it); then sumidero.terminar(). Nothing is fetched, and only
    // terminar() is called, when the request asks for nothing of a content of known size (a partial
    // file complete already). Blocks until the transfer is over. Throws Cancelado (a stop request on
    // the request's token or group, the client destroyed), what the sink or `avance` threw,
    // ConexionVieja (see there), Fallo::sinConexion (no route, no answer, a lost connection, 502 to
    // 504), Fallo::red (a refused certificate, another status, a range, length or body other than
    // asked for, a body over the cap). The sink keeps what it received in every case. A transfer
    // idle for PlazosRed's time fails.
    void pedir(Peticion peticion, Sumidero& sumidero);

    // Bytes per second for all contents of known size of this client together, applied within a
    // fraction of a second to the transfers running now and to later ones; 0: no limit. Any thread.
    void limitar(std::int64_t bytesPorSegundo);
    std::int64_t limite() const;

  private:
    struct Motor;
    std::unique_ptr<Motor> motor;
};

} // namespace brimharrow
