#pragma once
// PKCE (RFC 7636, S256) values of one Google sign-in attempt.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brimharrow::google {

// Standard base64 with "+" -> "-", "/" -> "_" and no "=" padding.
std::string base64url(std::string_view bytes);

// `n` bytes from the system's secure generator, base64url-encoded; none when the generator fails
// (a sign-in never goes on with weak values).
std::optional<std::string> aleatorio(std::size_t n);

// The S256 challenge of a verifier: base64url of the SHA-256 of its ASCII text.
std::string desafio(std::string_view verificador);

} // namespace brimharrow::google
