#include "net/conexion.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "net/caudal.hpp"
#include "net/pin.hpp"

namespace brimharrow {

namespace {

// A new connection made while a rate limit holds (for a download, or for a request whose connection
// a download may reuse) gets a receive buffer sized to the limit: the kernel would otherwise keep
// filling a large one at the link's full speed while the launcher reads at the limit's, and the link
// would run in bursts well above it.
int alAbrirConexion(void* caudal, curl_socket_t s, curlsocktype tipo) {
    const std::int64_t limite = static_cast<const Caudal*>(caudal)->limite();
    if (tipo == CURLSOCKTYPE_IPCXN && limite > 0) {
        const int bytes = static_cast<int>(std::clamp<std::int64_t>(limite / 20, 64 * 1024, 4 << 20));
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    return CURL_SOCKOPT_OK;
}

} // namespace

void configurarConexion(CURL* e, const AjustesConexion& a) {
    // The pin only means something over TLS; a plain http URL must not slip past it.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, a.protocolos);
    // The launcher talks only to its own servers: no proxy from the environment.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Several HTTP/1.1 connections move big files faster than one multiplexed HTTP/2 connection.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A 3xx is the answer itself: a request never goes anywhere else.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(a.conectar.count()));
    // A least rate rather than a total limit: a slow download that keeps moving never fails.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, a.ritmoMinimo));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(a.ocioso.count()));
    if (a.total.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(a.total.count()));
    if (a.caudal) {
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &alAbrirConexion);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, const_cast<Caudal*>(a.caudal));
    }
    if (a.confianza.sistema) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        return;
    }
    static const std::string ninguna; // trusts no server
    fijarPin(e, a.confianza.huella ? a.confianza.huella : &ninguna);
}

} // namespace brimharrow
