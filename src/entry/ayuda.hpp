#pragma once
// The texts of `--help` and `--version`.

#include <string>

namespace brimharrow {

// Modes, environment variables and the files the launcher keeps.
std::string textoAyuda();

// The launcher's version, the start of the pinned certificate fingerprint and the default server.
std::string textoVersion();

} // namespace brimharrow
