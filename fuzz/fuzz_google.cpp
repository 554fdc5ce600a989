// The loopback listener's reading of the browser's redirect. Whatever the bytes, the parameters it
// reports are UTF-8, the lookup finds the first of a name, and a request line written back from the
// parameters (every byte percent-encoded but the unreserved ones) reads as the same list.

#include <cstddef>
#include <cstdint>

#include "accounts/google_http.hpp"
#include "comun.hpp"

using namespace brimharrow;
using fuzz::exigir;
using fuzz::utf8;

namespace {

std::string codificarPorciento(std::string_view s) {
    static constexpr char digitos[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        bool libre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (libre) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += digitos[c >> 4];
            r += digitos[c & 15];
        }
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    const std::string_view trozo = fuzz::vista(datos, n);
    const google::Parametros lista = google::parametros(trozo);
    if (lista.empty()) return 0;

    std::string consulta;
    for (const auto& [nombre, valor] : lista) {
        exigir(utf8(nombre), "a parameter name is not UTF-8", nombre);
        if (valor) exigir(utf8(*valor), "a parameter value is not UTF-8", *valor);
        // The first parameter of each name is the one valor() gives.
        for (const auto& [otro, suyo] : lista) {
            if (otro != nombre) continue;
            exigir(google::valor(lista, nombre) == suyo,
                   "valor() does not give the first parameter of the name", nombre);
            break;
        }
        if (!consulta.empty() || &nombre != &lista.front().first) consulta += '&';
        consulta += codificarPorciento(nombre);
        if (valor) consulta += '=' + codificarPorciento(*valor);
    }
    exigir(!google::valor(lista, "\xff").has_value(), "valor() found a name no parameter can have");

    const std::string linea = "GET /?" + consulta + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    exigir(google::parametros(linea) == lista, "the parameters written back do not read the same", linea);
    return 0;
}
