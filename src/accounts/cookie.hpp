#pragma once
// Cookies as libcurl's cookie engine lists and takes them: one Netscape cookie-file line each
// (domain, subdomains, path, secure, expiry, name, value, separated by tabs).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimharrow {

struct Cookie {
    std::string nombre;
    std::string valor;
    std::string dominio; // without the "#HttpOnly_" mark or a leading dot
    bool subdominios = false;
    std::string ruta;
    bool seguro = false;
    std::int64_t caduca = 0; // seconds since 1970; 0: lives as long as the process
    std::string linea;       // the line as the engine listed it
};

// One line of CURLINFO_COOKIELIST; none when it does not have the seven fields.
std::optional<Cookie> leerCookie(std::string_view linea);

// Whether the engine would send the cookie with a request for `host` and `ruta` (a URL path) over
// https (`segura`) or not, at `ahora`: domain, path, secure and expiry rules of RFC 6265.
bool seEnvia(const Cookie& c, std::string_view host, std::string_view ruta, bool segura, std::int64_t ahora);

// A host-only session cookie for `host` with path "/", as a line for CURLOPT_COOKIELIST. None when
// the name is not an RFC 6265 token or the value has bytes outside cookie-octet: such text could
// add fields or lines to what the engine reads, or headers to what it sends.
std::optional<std::string> lineaCookie(std::string_view nombre, std::string_view valor, std::string_view host,
                                       bool seguro);

// The same cookie already expired: handing it to the engine removes the cookie.
std::string lineaCaducada(const Cookie& c);

} // namespace brimharrow
