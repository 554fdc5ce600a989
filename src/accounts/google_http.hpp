#pragma once
// The loopback side of Google sign-in: reading the browser's redirect and the listener's replies.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimharrow::google {

// Name and value of one query parameter; no value when the item has no "=".
using Parametros = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The query parameters of the request line at the start of `trozo` (the first bytes received).
// Empty when there is no target, no query, or the target is not a valid URL path and query
// (characters outside RFC 3986, bad percent escapes, or decoded text that is not UTF-8).
Parametros parametros(std::string_view trozo);

// The value of the first parameter called `nombre`; none when that parameter is missing or has no value.
std::optional<std::string> valor(const Parametros& lista, std::string_view nombre);

// "404 Not Found" with no body; the listener's answer to anything but the expected redirect.
const std::string& respuesta404();

// The 200 reply with the small page telling the player to go back to the launcher: Spanish when
// `idioma` is exactly "es", English otherwise.
std::string paginaExito(std::string_view idioma);

} // namespace brimharrow::google
