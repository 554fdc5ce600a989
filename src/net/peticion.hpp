#pragma once
// One request to the release server: what is asked for, how its answer is checked and how its
// failures are named. Red::pedir runs it into a sink (see sumidero.hpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>

#include "fallos/fallo.hpp"

namespace brimharrow {

class Mando;

enum class Metodo { get, head };

// Bytes [desde, hasta) of a content; hasta -1: up to its end.
struct Rango {
    std::int64_t desde = 0;
    std::int64_t hasta = -1;
};

struct Peticion {
    std::string url;
    Metodo metodo = Metodo::get;
    // Asked for with a range request. A 206 must carry exactly this range; a 200 is taken as the whole
    // content starting again from byte 0 when the range runs to the end, and refused otherwise (a
    // stretch lives among others: the whole content in its place would not do). From a mirror a 200
    // is always refused: what the sink keeps stays, for another source to continue.
    std::optional<Rango> rango;
    // The whole content's size, when it is one of known size (a release file): the answer must be a
    // 200 or a 206 of that content, of that length, and its body neither shorter nor longer than asked
    // for; it is paced by the rate limit and may sit idle for PlazosRed::descarga; failures read
    // "estado 404", "... en <nombre>". -1: a document, whose answer must be a 200 and whose failures
    // read "<nombre>: 404". Nothing is fetched when the range asks for nothing of a known content.
    std::int64_t tamano = -1;
    // The body-size cap: a longer body ends the request with "<nombre>: más de <limite> bytes".
    std::size_t limite = std::numeric_limits<std::size_t>::max();
    // How failures name what is fetched; empty: the URL's last path component.
    std::string nombre;
    // Caller's thread, after each write into the sink: the bytes written and the position in the
    // content after them. What it throws ends the request and is thrown again to the caller.
    std::function<void(std::int64_t, std::int64_t)> avance;
    // The group that holds and cancels this request with others (see Mando); none: never held.
    Mando* mando = nullptr;
    // A stop request ends the request at once with Cancelado.
    std::stop_token parar;
    // On a new connection rather than a kept-alive one (see ConexionVieja).
    bool conexionNueva = false;
    // To a mirror or a cache rather than the release server: over https with the system's certificate
    // authorities, or over plain http. What it serves must be checked against signed digests. Given up
    // on sooner when it stalls (PlazosRed::espejo).
    bool espejo = false;
};

// A request that failed on a kept-alive connection reused for it, before a byte of the body came:
// the server may have closed it while it sat idle. As a Fallo it is what the transport said (lost
// connection); the retry policy tries such a request once more at once, on a new connection.
class ConexionVieja : public Fallo {
  public:
    explicit ConexionVieja(Fallo f) : Fallo(std::move(f)) {}
};

// The URL's last path component, decoded ("version.json" for .../descargas/version.json?x=1).
std::string nombreEnUrl(const std::string& url);

} // namespace brimharrow
