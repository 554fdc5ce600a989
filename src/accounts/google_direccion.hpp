#pragma once
// The authorization address the browser opens for a Google sign-in.

#include <string>
#include <string_view>

namespace brimharrow::google {

// Google's OAuth 2.0 authorization endpoint.
inline constexpr std::string_view puntoGoogle = "https://accounts.google.com/o/oauth2/v2/auth";

// Where the browser goes: `origenCuentas` + "/google/auth" when the host of `baseCuentas` is exactly
// "127.0.0.1" (a local test account server), Google's endpoint otherwise.
std::string puntoAutorizacion(std::string_view baseCuentas, std::string_view origenCuentas);

// The values one attempt puts into the authorization address.
struct Solicitud {
    std::string cliente;
    std::string vuelta;
    std::string desafio;
    std::string estado;
    std::string idioma;
};

// `punto` followed by "?" and the nine query parameters, names and values percent-encoded.
std::string direccionAutorizacion(std::string_view punto, const Solicitud& solicitud);

} // namespace brimharrow::google
