#pragma once
// The headless run itself, apart from the installer that does the work, so that its outcome lines
// and exit status can be checked without a server.

#include <functional>
#include <optional>
#include <string>

#include "entry/impresora.hpp"

namespace brimharrow {

// Runs `instalar` on a background thread while the calling thread waits. On success prints the
// HECHO line with the seconds since just before `instalar` and `versionInstalada()`; on any failure
// prints the FALLO line. Returns the exit status: 0 after success, 1 after failure.
int correrPrueba(const std::function<void()>& instalar,
                 const std::function<std::optional<std::string>()>& versionInstalada,
                 ImpresoraProgreso& impresora);

} // namespace brimharrow
