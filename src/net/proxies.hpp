#pragma once
// The proxies the launcher's connections go through: the address a player or the environment gives,
// the choice in force (the system's, none, one address) and, for each request, the proxy it takes.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fallos/fallo.hpp"

namespace brimharrow {

// One proxy. `url` is "http://host:port" (HTTP CONNECT) or "socks5h://host:port" (SOCKS5, the server's
// name resolved by the proxy), never with credentials in it: those are apart, and only libcurl sees
// them.
struct Proxy {
    std::string url;
    std::string usuario; // empty: none asked for
    std::string clave;
    // "host:port" (IPv6 in brackets): how failures and the page name it.
    std::string direccion() const;
    bool operator==(const Proxy&) const = default;
};

// Why an address is not a proxy's.
enum class DefectoProxy { ninguno, esquema, host, puerto, caracteres, resto };

struct LecturaProxy {
    std::optional<Proxy> proxy;
    DefectoProxy defecto = DefectoProxy::ninguno;
};

// The longest proxy address taken, in bytes.
inline constexpr std::size_t maximoProxy = 2048;

// Reads a proxy address: "http://", "socks5://" or "socks5h://" (both SOCKS5 with the name resolved by
// the proxy: a network that needs one often has no names of its own, and a name resolved here would
// tell the local resolver where the player goes), a host, an optional port from 1 to 65535 (80 for
// http, 1080 for SOCKS by default), an optional "usuario:clave@" (percent-encoded), nothing after the
// port but an optional "/". Printable ASCII without spaces, at most maximoProxy bytes. The reason of a
// refusal otherwise.
LecturaProxy leerProxy(std::string_view direccion);
// The words for a refusal, for standard error ("sin esquema http, socks5 o socks5h", ...).
const char* textoDefecto(DefectoProxy defecto);

// What the player chose: the system's proxies (the environment, and in the window the desktop's
// settings), none at all, or one address for every connection.
enum class ModoProxy { sistema, ninguno, direccion };
struct EleccionProxy {
    ModoProxy modo = ModoProxy::sistema;
    Proxy proxy; // for direccion
    bool operator==(const EleccionProxy&) const = default;
};

// The proxy variables of an environment: https_proxy (HTTPS_PROXY), http_proxy (only lowercase: a
// CGI program gets HTTP_PROXY from a request's header), all_proxy (ALL_PROXY), no_proxy (NO_PROXY,
// libcurl's list of hosts reached directly). A variable whose address leerProxy refuses is left out,
// and named in `avisos` (without its value, which may hold credentials).
struct EntornoProxy {
    std::optional<Proxy> https, http, todos;
    std::string sinProxy;
    std::vector<std::string> avisos;
};
EntornoProxy leerEntornoProxy(const std::function<const char*(const char*)>& variable);

// How one request goes: through `proxy`, directly without one.
struct Camino {
    std::optional<Proxy> proxy;
};

// Whether no_proxy's list sends `host` directly: "*", or an entry that is the host or a domain it is
// in (a leading "." or not), compared without case; entries apart by commas or spaces. A port in an
// entry is ignored, IPv6 entries with or without brackets.
bool sinProxyPara(std::string_view sinProxy, std::string_view host);

// The choice in force for a process's connections. Any thread; each request asks it once (para).
class Proxies {
  public:
    // The desktop's proxies for a URL, in GIO's form ("direct://", "http://host:port",
    // "socks://host:port", ...), best first. Called on the requesting thread; may block briefly.
    using DelSistema = std::function<std::vector<std::string>(const std::string& url)>;

    // The process's: the environment read once, the system's mode until the controller chooses.
    static const std::shared_ptr<Proxies>& delProceso();

    explicit Proxies(EntornoProxy entorno = {});
    const EntornoProxy& entorno() const { return entorno_; }

    void elegir(EleccionProxy eleccion);
    EleccionProxy eleccion() const;
    // The desktop's resolver (the window installs GIO's); none: the environment alone.
    void usarSistema(DelSistema delSistema);

    // The way to `url`: with the system's mode, the environment's proxy for its scheme (then
    // all_proxy) unless no_proxy sends its host directly, else the first proxy the desktop names that the
    // launcher can use, else directly; with none, directly; with an address, that proxy.
    Camino para(const std::string& url) const;

  private:
    const EntornoProxy entorno_;
    mutable std::mutex candado_;
    EleccionProxy eleccion_;
    std::shared_ptr<const DelSistema> delSistema_;
};

// The failure of a transfer through `proxy` that ended with `resultado`, when the proxy is what
// failed (it refused, asked for credentials, could not be reached, answered something else); none
// when the failure is the server's or the connection's beyond it.
std::optional<Fallo> falloDeProxy(CURL* easy, CURLcode resultado, const Proxy& proxy);

} // namespace brimharrow
