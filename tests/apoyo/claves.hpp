#pragma once
// Ed25519 keys for tests, made when asked for: no private key is ever committed.

#include <string>

namespace brimharrow::prueba {

// A new private key as `openssl genpkey -algorithm ed25519` writes it (PEM, PKCS#8).
std::string pemPrivadaNueva();
// The private key of these 32 bytes (64 hex digits), as PEM.
std::string pemPrivadaDe(const std::string& semillaHex);
// The public key of a private key's PEM, as `openssl pkey -pubout` writes it.
std::string pemPublicaDe(const std::string& pemPrivada);

} // namespace brimharrow::prueba
