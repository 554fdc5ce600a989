/*
 * Decides which proxy, if any, a URL is fetched through, and tells whether a failed transfer was
 * the proxy's doing. Addresses from the environment and the desktop pass through leerProxy, which
 * brings them to one normal form or names their defect. Proxies::para asks the sources in order:
 * the explicit choice, the environment, the desktop's list, and a direct connection when none
 * applies. The choice and the desktop's function are guarded by candado_, and para works on copies
 * of them. falloDeProxy comes after the transfer and reads its details from the same curl handle.
 */
#include "net/proxies.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace brimharrow {

namespace {

// A curl_url handle, and one of its parts as text (none when absent).
struct Url {
    // Null when curl_url() runs out of memory, so users test it before setting a URL; the cleanup
    // accepts null.
    CURLU* u = curl_url();
    ~Url() { curl_url_cleanup(u); }
    std::optional<std::string> parte(CURLUPart parte, unsigned banderas = 0) const {
        // libcurl allocates the text; it is copied and released here, so callers never own curl
        // memory.
        char* valor = nullptr;
        if (curl_url_get(u, parte, &valor, banderas) != CURLUE_OK || !valor) return std::nullopt;
        std::string s(valor);
        curl_free(valor);
        return s;
    }
};

// A reading holds either a proxy with `ninguno`, or no proxy and the reason.
LecturaProxy defecto(DefectoProxy d) {
    return {std::nullopt, d};
}

// ASCII only, so the result does not depend on the process's locale.
std::string minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

// What messages show. leerProxy keeps user and password out of `url`, so for its proxies this is
// just host and port.
std::string Proxy::direccion() const {
    const auto inicio = url.find("://");
    return inicio == std::string::npos ? url : url.substr(inicio + 3);
}

LecturaProxy leerProxy(std::string_view direccion) {
    if (direccion.empty() || direccion.size() > maximoProxy) return defecto(DefectoProxy::caracteres);
    // Read as unsigned, so bytes of 128 and up fall above '~' and are refused along with spaces
    // and control characters.
    for (const unsigned char b : direccion)
        if (b <= ' ' || b > '~') return defecto(DefectoProxy::caracteres);
    const auto separador = direccion.find("://");
    if (separador == std::string_view::npos) return defecto(DefectoProxy::esquema);
    const std::string esquema = minusculas(std::string(direccion.substr(0, separador)));
    const bool http = esquema == "http";
    if (!http && esquema != "socks5" && esquema != "socks5h") return defecto(DefectoProxy::esquema);

    // libcurl's own URL parser: the same reading of the address as the connection's.
    Url url;
    if (!url.u) return defecto(DefectoProxy::caracteres);
    const std::string texto(direccion);
    // Without CURLU_NON_SUPPORT_SCHEME the parser would refuse the SOCKS schemes, which are not
    // transfer protocols to libcurl.
    if (curl_url_set(url.u, CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        // The parser says little about why; the host and the port are what people get wrong.
        const auto resto = direccion.substr(separador + 3);
        const auto arroba = resto.rfind('@');
        const auto anfitrion = arroba == std::string_view::npos ? resto : resto.substr(arroba + 1);
        if (anfitrion.empty() || anfitrion.front() == ':' || anfitrion.front() == '/')
            return defecto(DefectoProxy::host);
        return defecto(anfitrion.find(':') != std::string_view::npos ? DefectoProxy::puerto
                                                                     : DefectoProxy::host);
    }
    const auto host = url.parte(CURLUPART_HOST);
    if (!host || host->empty()) return defecto(DefectoProxy::host);
    long puerto = http ? 80 : 1080;
    if (const auto p = url.parte(CURLUPART_PORT)) {
        // The parser takes port 0, which is none to connect to.
        if (p->empty() || p->size() > 5 || p->front() == '0') return defecto(DefectoProxy::puerto);
        puerto = std::stol(*p);
        if (puerto < 1 || puerto > 65535) return defecto(DefectoProxy::puerto);
    }
    const auto ruta = url.parte(CURLUPART_PATH);
    // libcurl gives "/" as the path of an address that has none, so that one is accepted.
    if ((ruta && *ruta != "/" && !ruta->empty()) || url.parte(CURLUPART_QUERY) ||
        url.parte(CURLUPART_FRAGMENT))
        return defecto(DefectoProxy::resto);

    Proxy proxy;
    proxy.url = (http ? "http://" : "socks5h://") + minusculas(*host) + ":" + std::to_string(puerto);
    if (auto u = url.parte(CURLUPART_USER, CURLU_URLDECODE)) proxy.usuario = std::move(*u);
    if (auto c = url.parte(CURLUPART_PASSWORD, CURLU_URLDECODE)) proxy.clave = std::move(*c);
    return {std::move(proxy), DefectoProxy::ninguno};
}

// Fragments without capital or full stop, since leerEntornoProxy puts them in parentheses inside
// its warning.
const char* textoDefecto(DefectoProxy d) {
    switch (d) {
    case DefectoProxy::ninguno:
        return "";
    case DefectoProxy::esquema:
        return "sin esquema http, socks5 o socks5h";
    case DefectoProxy::host:
        return "sin host";
    case DefectoProxy::puerto:
        return "puerto fuera de 1 a 65535";
    case DefectoProxy::caracteres:
        return "vacía, demasiado larga, o con espacios u otros caracteres";
    case DefectoProxy::resto:
        return "con ruta, consulta o fragmento";
    }
    return "";
}

EntornoProxy leerEntornoProxy(const std::function<const char*(const char*)>& variable) {
    EntornoProxy e;
    // The first of the names that is set and not empty.
    auto valor = [&](std::initializer_list<const char*> nombres) -> std::pair<const char*, std::string> {
        for (const char* n : nombres)
            if (const char* v = variable(n); v && *v) return {n, v};
        return {nullptr, {}};
    };
    // A set but unusable variable adds a warning and counts as absent. The next name is not tried
    // then: a bad https_proxy hides a good HTTPS_PROXY.
    auto proxy = [&](std::initializer_list<const char*> nombres) -> std::optional<Proxy> {
        auto [nombre, texto] = valor(nombres);
        if (!nombre) return std::nullopt;
        auto l = leerProxy(texto);
        if (!l.proxy)
            e.avisos.push_back(std::string(nombre) + ": no es la dirección de un proxy (" +
                               textoDefecto(l.defecto) + "); se ignora");
        return l.proxy;
    };
    e.https = proxy({"https_proxy", "HTTPS_PROXY"});
    // The uppercase name is left out, as in libcurl: under CGI, HTTP_PROXY can come from a
    // request's Proxy header.
    e.http = proxy({"http_proxy"});
    e.todos = proxy({"all_proxy", "ALL_PROXY"});
    e.sinProxy = valor({"no_proxy", "NO_PROXY"}).second;
    return e;
}

// The environment is read once, at the first call; later changes to it are not seen.
const std::shared_ptr<Proxies>& Proxies::delProceso() {
    // Never destroyed: the process's clients ask it until the end.
    static const auto* p = new std::shared_ptr<Proxies>(
        std::make_shared<Proxies>(leerEntornoProxy([](const char* n) { return std::getenv(n); })));
    return *p;
}

Proxies::Proxies(EntornoProxy entorno) : entorno_(std::move(entorno)) {}

void Proxies::elegir(EleccionProxy eleccion) {
    std::lock_guard l(candado_);
    eleccion_ = std::move(eleccion);
}

// Returned by value, so the caller holds nothing that elegir could change under it.
EleccionProxy Proxies::eleccion() const {
    std::lock_guard l(candado_);
    return eleccion_;
}

// Held through a shared pointer so that para can call the function without the lock; one replaced
// meanwhile lives until that call ends. An empty function removes the source.
void Proxies::usarSistema(DelSistema delSistema) {
    auto nuevo = delSistema ? std::make_shared<const DelSistema>(std::move(delSistema)) : nullptr;
    std::lock_guard l(candado_);
    delSistema_ = std::move(nuevo);
}

bool sinProxyPara(std::string_view lista, std::string_view host) {
    std::string h = minusculas(std::string(host));
    // URL hosts carry IPv6 addresses in brackets, while the list may have them bare; both sides
    // are compared without.
    if (h.size() > 1 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    std::size_t i = 0;
    while (i < lista.size()) {
        const auto fin = lista.find_first_of(", ", i);
        std::string entrada =
            minusculas(std::string(lista.substr(i, fin == std::string_view::npos ? fin : fin - i)));
        i = fin == std::string_view::npos ? lista.size() : fin + 1;
        if (entrada == "*") return true;
        if (entrada.starts_with('[')) {
            // "[::1]:8080" becomes "::1"; the port is dropped, so an entry covers every port of
            // its host.
            const auto cierre = entrada.find(']');
            entrada = entrada.substr(1, cierre == std::string::npos ? std::string::npos : cierre - 1);
        } else if (std::count(entrada.begin(), entrada.end(), ':') == 1) {
            entrada = entrada.substr(0, entrada.find(':'));
        }
        // ".red.lan" is treated as "red.lan", so it also covers the domain itself.
        if (entrada.starts_with('.')) entrada.erase(0, 1);
        // "a, b" yields an empty entry between comma and space. Let through, it would match any
        // host that ends in a dot.
        if (entrada.empty()) continue;
        if (h == entrada) return true;
        // A subdomain matches only at a dot: with "red.lan", "a.red.lan" goes direct and
        // "xred.lan" does not.
        if (h.size() > entrada.size() && h.ends_with(entrada) && h[h.size() - entrada.size() - 1] == '.')
            return true;
    }
    return false;
}

Camino Proxies::para(const std::string& url) const {
    EleccionProxy eleccion;
    std::shared_ptr<const DelSistema> delSistema;
    {
        // Copied under the lock and used after it, so a slow desktop lookup does not block elegir
        // or other transfers.
        std::lock_guard l(candado_);
        eleccion = eleccion_;
        delSistema = delSistema_;
    }
    if (eleccion.modo == ModoProxy::ninguno) return {};
    // An explicit address applies to every URL; the no_proxy list is not consulted for it.
    if (eleccion.modo == ModoProxy::direccion) return {std::move(eleccion.proxy)};

    const bool https = minusculas(url.substr(0, 8)) == "https://";
    const auto& delEntorno = https ? entorno_.https : entorno_.http;
    // The variable for the URL's scheme wins over all_proxy. With neither usable, the no_proxy
    // list plays no part and the desktop decides.
    if (delEntorno || entorno_.todos) {
        Url u;
        const auto host = u.u && curl_url_set(u.u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
                              ? u.parte(CURLUPART_HOST)
                              : std::nullopt;
        // A host on the list goes direct at once, without asking the desktop.
        if (host && sinProxyPara(entorno_.sinProxy, *host)) return {};
        return {delEntorno ? delEntorno : entorno_.todos};
    }
    if (!delSistema) return {};
    // The desktop's list in its order: the first that is direct or that the launcher can use. GIO
    // names SOCKS as "socks://" (any version); the launcher speaks SOCKS5.
    for (std::string candidato : (*delSistema)(url)) {
        // A direct entry ends the search even when proxies follow it; an unreadable entry is
        // passed over.
        if (candidato.starts_with("direct://")) return {};
        if (candidato.starts_with("socks://")) candidato = "socks5h://" + candidato.substr(8);
        if (auto l = leerProxy(candidato); l.proxy) return {std::move(l.proxy)};
    }
    return {};
}

// None means that the failure is not the proxy's, and the caller should name it otherwise. The
// order matters: resolving and connecting are settled before the connection counters are looked
// at.
std::optional<Fallo> falloDeProxy(CURL* e, CURLcode resultado, const Proxy& proxy) {
    const std::string donde = proxy.direccion();
    auto fallo = [&](Fallo::MotivoProxy motivo, const std::string& texto) {
        return Fallo::proxy(motivo, donde, texto);
    };
    const bool http = proxy.url.starts_with("http://");
    // The proxy's own name and connection: nothing else fails this way through a proxy.
    switch (resultado) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return fallo(Fallo::MotivoProxy::inalcanzable, "no se encuentra el proxy " + donde);
    case CURLE_COULDNT_CONNECT: {
        long error = 0;
        curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &error);
        if (error == ECONNREFUSED)
            return fallo(Fallo::MotivoProxy::rechazo, "el proxy " + donde + " rechazó la conexión");
        return fallo(Fallo::MotivoProxy::inalcanzable, "no se llega al proxy " + donde);
    }
    default:
        break;
    }
    long conexiones = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &conexiones);
    double antesDeTransferir = 0;
    curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME, &antesDeTransferir);
    // A request on a tunnel kept from an earlier one, or one that got as far as the server's answer,
    // got past the proxy: what failed is beyond it.
    if (conexiones == 0 || antesDeTransferir > 0) return std::nullopt;
    // The same refusal reads differently depending on whether a user name was configured: not
    // accepted, or asked for.
    const bool conCredenciales = !proxy.usuario.empty();
    const std::string credenciales = conCredenciales ? "el proxy " + donde + " no aceptó las credenciales"
                                                     : "el proxy " + donde + " pide credenciales";
    if (http) {
        long tunel = 0;
        // The status of the proxy's answer to CONNECT, 0 when none came. So 403 is a refusal by
        // the proxy, and 200 puts the failure beyond it.
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &tunel);
        // 407 asks for credentials; some proxies (tinyproxy) answer wrong ones with 401.
        if (tunel == 407 || tunel == 401) return fallo(Fallo::MotivoProxy::credenciales, credenciales);
        if (tunel != 0 && (tunel < 200 || tunel > 299))
            return fallo(Fallo::MotivoProxy::rechazo,
                         "el proxy " + donde + " rechazó la conexión (estado " + std::to_string(tunel) + ")");
        if (tunel != 0) return std::nullopt; // the tunnel was made: the server's TLS or answer failed
        // No answer to CONNECT: silence until the time limit is an unreachable proxy, and any
        // other end is something that does not speak HTTP as a proxy.
        if (resultado == CURLE_OPERATION_TIMEDOUT)
            return fallo(Fallo::MotivoProxy::inalcanzable, "el proxy " + donde + " no responde");
        return fallo(Fallo::MotivoProxy::respuesta, "el proxy " + donde + " no respondió como un proxy HTTP");
    }
    // libcurl reports a failed SOCKS handshake as CURLE_PROXY, with the detail in a separate code;
    // other results are not blamed on the proxy.
    if (resultado != CURLE_PROXY) return std::nullopt;
    long motivo = CURLPX_OK;
    curl_easy_getinfo(e, CURLINFO_PROXY_ERROR, &motivo);
    switch (motivo) {
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
        return fallo(Fallo::MotivoProxy::credenciales, credenciales);
    case CURLPX_BAD_VERSION:
    case CURLPX_BAD_ADDRESS_TYPE:
    case CURLPX_CLOSED:
    case CURLPX_RECV_ADDRESS:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_UNKNOWN_MODE:
    case CURLPX_UNKNOWN_FAIL:
        return fallo(Fallo::MotivoProxy::respuesta,
                     "el proxy " + donde + " no respondió como un proxy SOCKS5");
    // Codes not listed above, such as the SOCKS5 replies that turn down the connection, count as a
    // refusal.
    default:
        return fallo(Fallo::MotivoProxy::rechazo, "el proxy " + donde + " rechazó la conexión");
    }
}

} // namespace brimharrow
