/*
 * Chooses the authorization endpoint and appends the sign-in parameters to it as an escaped query
 * string.
 */
#include "accounts/google_direccion.hpp"

#include <memory>

#include <curl/curl.h>

#include "accounts/ajustes_cuentas.hpp"

namespace brimharrow::google {
namespace {

// Everything but RFC 3986's unreserved characters is escaped, so the scope's spaces become "%20".
std::string escapar(std::string_view texto) {
    // libcurl allocates the result, so curl_free must release it. A length of 0 makes it measure
    // the text with strlen, so even an empty text must point at a terminated string, as the
    // literals and std::string values passed here do.
    std::unique_ptr<char, decltype(&curl_free)> e(
        curl_easy_escape(nullptr, texto.data(), static_cast<int>(texto.size())), &curl_free);
    return e ? std::string(e.get()) : std::string();
}

} // namespace

std::string puntoAutorizacion(std::string_view baseCuentas, std::string_view origenCuentas) {
    // The host is compared as text, so "localhost" gets Google's endpoint.
    if (AjustesCuentas::hostDe(std::string(baseCuentas)) == "127.0.0.1")
        return std::string(origenCuentas) + "/google/auth";
    return std::string(puntoGoogle);
}

std::string direccionAutorizacion(std::string_view punto, const Solicitud& s) {
    // The pairs are views into `s` and literals, valid only during this call.
    const std::pair<std::string_view, std::string_view> pares[] = {
        {"client_id", s.cliente},      {"redirect_uri", s.vuelta},
        {"response_type", "code"},     {"scope", "openid email profile"},
        {"code_challenge", s.desafio}, {"code_challenge_method", "S256"},
        {"state", s.estado},           {"hl", s.idioma},
        {"prompt", "select_account"},
    };
    std::string direccion(punto);
    char separador = '?';
    for (const auto& [nombre, valor] : pares) {
        direccion += separador;
        direccion += escapar(nombre) + "=" + escapar(valor);
        separador = '&';
    }
    return direccion;
}

} // namespace brimharrow::google
