#pragma once
// The release server: its base URL, the transfer client that reaches it, and the pinned certificate
// fingerprint.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "firmas/confianza.hpp"

#include "registros/huella.hpp"

namespace brimharrow {

class Red;

// BRIMHARROW_SERVIDOR, or the build's default; read once, on first use, from any thread. A value that
// is not an absolute http(s) URL stops the program with a message on standard error.
const std::string& servidor();

// Appends a relative path to a base URL with exactly one slash between them.
std::string unirUrl(std::string_view base, std::string_view relativa);

// What the engine is given to reach the release server and judge what it serves: the transfer client,
// the base URL, the root keys whose signatures a release must carry (none: releases are read unsigned,
// as they always were) and the player's own mirrors or caches (base URLs of copies of the release tree,
// tried before the ones a release names). The entry point passes the process-wide ones (delProceso);
// tests pass their own.
struct Servidor {
    std::shared_ptr<Red> red;
    std::string base;
    firmas::Confianza confianza;
    std::vector<std::string> espejos;

    // The base with a relative path appended as path components ("descargas/version.json").
    std::string en(std::string_view relativa) const { return unirUrl(base, relativa); }

    // Red::compartida(), servidor(), the roots the program was linked with and espejosDelEntorno().
    static Servidor delProceso();
};

// BRIMHARROW_ESPEJOS: base URLs separated by spaces; read once. One that is not an absolute http or
// https URL is named on standard error and left out.
const std::vector<std::string>& espejosDelEntorno();

// Whether the text is an absolute http or https URL with a host, as libcurl's parser reads it.
bool urlAbsoluta(const std::string& texto);

// The pinned fingerprint: SHA-256 of the leaf certificate's DER, 64 lowercase hex digits. Empty when
// nothing is pinned: then no server is trusted. Fixed when a program is linked, not in this library:
// the launcher and the tools are linked with the build's (brimharrow_huella), the test programs
// with the tests' certificate's (brimharrow_huella_pruebas).
const std::string& huellaCertificado();

} // namespace brimharrow
