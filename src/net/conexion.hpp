#pragma once
// How every libcurl handle of the launcher reaches a server: the release client's and the account
// client's. What a connection trusts, which protocols it speaks, its time limits, the rate limit's
// socket hook and the proxy are set here and nowhere else.

#include <curl/curl.h>

#include <chrono>
#include <string>

namespace brimharrow {

class Caudal;

// Whom a connection believes: the release server's one pinned leaf certificate, or, for a mirror or a
// cache (whose files are vouched for by their signed digests, not by the connection), the system's
// certificate authorities and the host name. The two never share a connection: libcurl reuses one
// only for a request with the same checks.
struct ConfianzaTls {
    // SHA-256 of the leaf certificate's DER, lowercase hex (see fijarPin); empty trusts no server.
    // Must outlive every connection the handle opens.
    const std::string* huella = nullptr;
    // The system's authorities instead of the pin.
    bool sistema = false;
};

struct AjustesConexion {
    ConfianzaTls confianza;
    // The schemes the URL may have: "https" (the pin only means something over TLS), or "http" for an
    // account server on loopback and for mirrors ("http,https").
    const char* protocolos = "https";
    // Opening a connection, and going without receiving anything: a slow transfer that keeps moving
    // never fails.
    std::chrono::seconds conectar{20};
    std::chrono::seconds ocioso{20};
    // The whole request at most; 0: no such limit.
    std::chrono::seconds total{0};
    // The least bytes/s averaged over `ocioso`: below it the transfer fails as stalled.
    long ritmoMinimo = 1;
    // The rate limit whose receive-buffer sizing new connections get; none: left to the kernel.
    const Caudal* caudal = nullptr;
    // No proxy today: the launcher talks only to its own servers, and one from the environment is not
    // used. A proxy setting goes here.
};

// Applies the settings to `easy` (also: no redirect followed, HTTP/1.1, no signals).
void configurarConexion(CURL* easy, const AjustesConexion& ajustes);

} // namespace brimharrow
