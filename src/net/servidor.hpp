#pragma once
// The release server's base URL and the pinned certificate fingerprint.

#include <cstddef>
#include <string>
#include <string_view>

#include "registros/huella.hpp"

namespace brimharrow {

// BRIMHARROW_SERVIDOR, or the build's default; read once, on first use, from any thread. A value that
// is not an absolute http(s) URL stops the program with a message on standard error.
const std::string& servidor();

// servidor() with a relative path appended as path components ("descargas/version.json").
std::string enServidor(std::string_view relativa);

// Appends a relative path to a base URL with exactly one slash between them.
std::string unirUrl(std::string_view base, std::string_view relativa);

// The build's pinned fingerprint: SHA-256 of the leaf certificate's DER, 64 lowercase hex digits.
// Empty when the build pins nothing: then no server is trusted.
const std::string& huellaCertificado();


} // namespace brimharrow
