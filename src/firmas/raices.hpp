#pragma once
// The root keys a program trusts: fixed when it is linked, not in this library (like the pinned
// fingerprint): the launcher and the tools with the build's (brimharrow_raices), the test programs
// with the tests' own root (brimharrow_raices_pruebas). Each is the hex of an Ed25519 public key.

#include <string>
#include <vector>

namespace brimharrow::firmas {

const std::vector<std::string>& clavesRaiz();

} // namespace brimharrow::firmas
