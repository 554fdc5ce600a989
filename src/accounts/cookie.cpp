/*
 * Reads and writes cookies as the tab-separated lines of the Netscape format that libcurl uses,
 * and decides which requests a cookie goes with. leerCookie() splits a line into a Cookie and
 * keeps the original text in it, which lineaCaducada() later rewrites to expire that same cookie.
 * seEnvia() matches expiry, security, host and path, and lineaCookie() builds a new line from
 * checked parts.
 */
#include "accounts/cookie.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace brimharrow {

namespace {

constexpr std::string_view kHttpOnly = "#HttpOnly_";

// Empty fields are kept, so a line ending in a tab still yields a last, empty field: a cookie with
// no value has its seven fields.
std::vector<std::string_view> campos(std::string_view linea) {
    std::vector<std::string_view> r;
    for (;;) {
        auto tab = linea.find('\t');
        r.push_back(linea.substr(0, tab));
        if (tab == std::string_view::npos) return r;
        linea.remove_prefix(tab + 1);
    }
}

bool igualSinMayusculas(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// With subdomains allowed, "example.org" matches "a.example.org" but not "badexample.org", because
// the character before the tail must be a dot. The size check keeps that index in range.
bool dominioCoincide(const Cookie& c, std::string_view host) {
    if (igualSinMayusculas(c.dominio, host)) return true;
    if (!c.subdominios || host.size() <= c.dominio.size()) return false;
    auto cola = host.substr(host.size() - c.dominio.size());
    return host[host.size() - c.dominio.size() - 1] == '.' && igualSinMayusculas(cola, c.dominio);
}

// "/api" covers "/api/sesion" but not "/apis". Equality is ruled out first, so a matching prefix
// is shorter than pedida and the index is valid.
bool rutaCoincide(std::string_view deCookie, std::string_view pedida) {
    if (pedida.empty()) pedida = "/";
    if (deCookie == pedida) return true;
    if (!pedida.starts_with(deCookie)) return false;
    return deCookie.ends_with('/') || pedida[deCookie.size()] == '/';
}

// RFC 6265 token: visible ASCII except separators.
bool esToken(std::string_view s) {
    static constexpr std::string_view separadores = "()<>@,;:\\\"/[]?={} \t";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        auto u = static_cast<unsigned char>(ch);
        return u > 0x20 && u < 0x7f && separadores.find(ch) == std::string_view::npos;
    });
}

// RFC 6265 cookie-octet: no controls, spaces, quotes, commas, semicolons or backslashes.
bool sonOctetos(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        auto u = static_cast<unsigned char>(ch);
        return u > 0x20 && u < 0x7f && ch != '"' && ch != ',' && ch != ';' && ch != '\\';
    });
}

} // namespace

std::optional<Cookie> leerCookie(std::string_view linea) {
    auto f = campos(linea);
    if (f.size() != 7) return std::nullopt;
    Cookie c;
    std::string_view dominio = f[0];
    // The marker precedes the dot, so it goes first: "#HttpOnly_.example.org" becomes
    // "example.org".
    if (dominio.starts_with(kHttpOnly)) dominio.remove_prefix(kHttpOnly.size());
    if (dominio.starts_with('.')) dominio.remove_prefix(1);
    c.dominio = dominio;
    c.subdominios = f[1] == "TRUE";
    c.ruta = f[2];
    c.seguro = f[3] == "TRUE";
    // The whole field must be a number; an empty, overflowing or partly numeric one rejects the
    // line.
    auto [fin, ec] = std::from_chars(f[4].data(), f[4].data() + f[4].size(), c.caduca);
    if (ec != std::errc() || fin != f[4].data() + f[4].size()) return std::nullopt;
    c.nombre = f[5];
    c.valor = f[6];
    c.linea = linea;
    return c;
}

bool seEnvia(const Cookie& c, std::string_view host, std::string_view ruta, bool segura, std::int64_t ahora) {
    // Zero marks a session cookie, which has no expiry time.
    if (c.caduca != 0 && c.caduca <= ahora) return false;
    if (c.seguro && !segura) return false;
    return dominioCoincide(c, host) && rutaCoincide(c.ruta, ruta);
}

std::optional<std::string> lineaCookie(std::string_view nombre, std::string_view valor, std::string_view host,
                                       bool seguro) {
    // Neither check lets a tab through, so nombre and valor cannot add fields. An empty valor is
    // accepted.
    if (!esToken(nombre) || !sonOctetos(valor) || host.empty()) return std::nullopt;
    std::string r(host);
    r += "\tFALSE\t/\t";
    r += seguro ? "TRUE" : "FALSE";
    r += "\t0\t";
    r += nombre;
    r += '\t';
    r += valor;
    return r;
}

// Expiry becomes 1, not 0, which would mean a session cookie. Other fields stay as they were,
// marker and dot included, so the line names the same cookie.
std::string lineaCaducada(const Cookie& c) {
    auto f = campos(c.linea);
    std::string r;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (i) r += '\t';
        r += i == 4 ? std::string_view("1") : f[i];
    }
    return r;
}

} // namespace brimharrow
