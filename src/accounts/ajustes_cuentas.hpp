#pragma once
// Where the account API lives and where the signed-in session is kept between runs. Each value is
// computed once per process, on first use (safe from any thread), and never changes afterwards.

#include <filesystem>
#include <optional>
#include <string>

namespace brimharrow::AjustesCuentas {

// BRIMHARROW_CUENTAS when it is an https URL, or an http URL whose host is exactly 127.0.0.1 (taken
// unchanged); otherwise servidor() with the path component "cuentas" appended. Routes ("/api/...")
// are appended to this text as they are.
const std::string& baseCuentas();

// Scheme "://" host, and ":" port only when baseCuentas names one. No path, no trailing slash.
const std::string& origenCuentas();

// BRIMHARROW_SESION taken unchanged, or <application-support>/Brimharrow Lanzador/sesion.json.
const std::filesystem::path& archivoSesion();

// ---- The rules behind the values above, for callers with explicit inputs --------------------------

// The accepted account base for an environment value (none when absent), falling back to `servidor`
// + "cuentas".
std::string resolverBase(const std::optional<std::string>& variable, const std::string& servidor);

// The origin of an absolute URL; empty when the text has no scheme or host.
std::string origenDe(const std::string& url);

// The host of an absolute URL as written (IPv6 in brackets); empty when there is none.
std::string hostDe(const std::string& url);

} // namespace brimharrow::AjustesCuentas
