/*
 * Turns the first bytes of a browser request into decoded query parameters and builds the
 * listener's two replies. The target is cut out of the request line and checked as a whole before
 * it is split, and the decoder relies on that check. One bad piece discards the entire list, so
 * callers see either all parameters or none.
 */
#include "accounts/google_http.hpp"

#include <cstring>

namespace brimharrow::google {
namespace {

bool esHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that esHex accepts. Setting bit 0x20 lowers a letter: "F" becomes "f", 5 past
// "a", giving 15.
int valorHex(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Characters a URL's path and query may hold as they are (RFC 3986), besides "%" escapes.
bool permitido(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr would match the terminator for a zero byte, hence the separate test.
    return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

bool utf8Valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte tells the sequence length; 0 marks a stray continuation byte or an
        // impossible lead.
        std::size_t largo = b < 0x80           ? 1
                            : (b >> 5) == 0x6  ? 2
                            : (b >> 4) == 0xE  ? 3
                            : (b >> 3) == 0x1E ? 4
                                               : 0;
        if (largo == 0 || i + largo > s.size()) return false;
        // Strips the length bits from the lead. For C3 A9 the mask 0x1F leaves 3, and the next
        // byte adds 0x29: 3 * 64 + 41 = 233, "é".
        unsigned cp = largo == 1 ? b : b & (0x7F >> largo);
        for (std::size_t k = 1; k < largo; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr unsigned minimo[] = {0, 0, 0x80, 0x800, 0x10000};
        // The minimum is indexed by length: C0 80 decodes to 0, below 0x80, and is refused.
        if (cp < minimo[largo] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += largo;
    }
    return true;
}

// Percent-decodes an already validated piece; none when the bytes are not UTF-8.
std::optional<std::string> decodificar(std::string_view s) {
    std::string salida;
    salida.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Reads two characters ahead without a bounds check: objetivoValido has proved them
            // present, and splitting at "&" or "=" cannot cut an escape. "%41" gives 4 * 16 + 1 =
            // 65, "A". A "+" stays a plus.
            salida.push_back(static_cast<char>(valorHex(s[i + 1]) * 16 + valorHex(s[i + 2])));
            i += 2;
        } else {
            salida.push_back(s[i]);
        }
    }
    // Checked after decoding, since escapes can produce any byte.
    if (!utf8Valido(salida)) return std::nullopt;
    return salida;
}

bool objetivoValido(std::string_view objetivo) {
    for (std::size_t i = 0; i < objetivo.size(); ++i) {
        if (objetivo[i] == '%') {
            if (i + 2 >= objetivo.size() || !esHex(objetivo[i + 1]) || !esHex(objetivo[i + 2])) return false;
            i += 2;
        } else if (!permitido(objetivo[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

Parametros parametros(std::string_view trozo) {
    // Without a line end the whole chunk counts as the line.
    std::string_view linea = trozo.substr(0, trozo.find("\r\n"));
    // The target is the second piece of the line split at every single space.
    auto espacio = linea.find(' ');
    if (espacio == std::string_view::npos) return {};
    // "GET /?code=a%20b&state=x HTTP/1.1" leaves "/?code=a%20b&state=x", which ends as code "a b"
    // and state "x". Two spaces after the method give an empty target and so no parameters.
    std::string_view objetivo = linea.substr(espacio + 1);
    objetivo = objetivo.substr(0, objetivo.find(' '));
    if (!objetivoValido(objetivo)) return {};

    auto pregunta = objetivo.find('?');
    if (pregunta == std::string_view::npos) return {};
    std::string_view consulta = objetivo.substr(pregunta + 1);
    consulta = consulta.substr(0, consulta.find('#'));
    if (consulta.empty()) return {};

    Parametros lista;
    while (true) {
        auto fin = consulta.find('&');
        std::string_view item = consulta.substr(0, fin);
        // Only the first "=" splits, so "x=a=b" has the value "a=b". An empty item, as in
        // "a=1&&b", is kept with an empty name and no value.
        auto igual = item.find('=');
        auto nombre = decodificar(item.substr(0, igual));
        if (!nombre) return {};
        std::optional<std::string> valor;
        if (igual != std::string_view::npos) {
            valor = decodificar(item.substr(igual + 1));
            if (!valor) return {};
        }
        lista.emplace_back(std::move(*nombre), std::move(valor));
        if (fin == std::string_view::npos) break;
        consulta.remove_prefix(fin + 1);
    }
    return lista;
}

std::optional<std::string> valor(const Parametros& lista, std::string_view nombre) {
    // The first match decides even when it has no value; later duplicates are not consulted.
    for (const auto& [n, v] : lista)
        if (n == nombre) return v;
    return std::nullopt;
}

const std::string& respuesta404() {
    static const std::string texto =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return texto;
}

std::string paginaExito(std::string_view idioma) {
    std::string cuerpo = "<!doctype html><meta charset=utf-8><title>Brimharrow</title><body "
                         "style='background:#120b0c;color:#fee5a2;font:20px sans-serif;text-align:center;"
                         "padding-top:20vh'>";
    // `idioma` only selects the text and is never written into the page.
    cuerpo += idioma == "es" ? "Listo. Vuelve a Brimharrow; ya puedes cerrar esta pestaña."
                             : "Done. Go back to Brimharrow; you can close this tab.";
    cuerpo += "</body>";
    // size() counts bytes, as Content-Length requires; the "ñ" of the Spanish text takes two in
    // UTF-8.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo;
}

} // namespace brimharrow::google
