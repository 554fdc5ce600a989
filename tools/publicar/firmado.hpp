#pragma once
// The publisher's side of release trust: the version document signed as it is written, key lists a
// root signs to delegate to an online key, and a release signed again before it expires.
//
// What goes in the tree (beside the unsigned layout, which older launchers read unchanged):
//   descargas/firmas/<sha256 of version.json>   the signatures of that exact version document
//   descargas/claves/<sha256 of a key list>     a key list a root delegated with (+ ".firma")
//   descargas/claves.json                       the current key list, which releases name by digest
// A signature is named by the digest of what it signs, and written before the document: a server (or a
// cache) never offers a version document whose signature is not there yet.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "firmas/ed25519.hpp"
#include "juego/juego.hpp"
#include "registros/registros.hpp"

namespace brimharrow::publicar {

// The Ed25519 private keys of these PEM files. Throws ErrorPublicar naming the first file that cannot
// be read or holds no Ed25519 private key.
std::vector<firmas::ClavePrivada> leerClavesPrivadas(const std::vector<std::filesystem::path>& archivos);

// The Ed25519 public key of a PEM file; ErrorPublicar otherwise.
firmas::ClavePublica leerClavePublica(const std::filesystem::path& archivo);

// An ISO 8601 UTC instant as --publicado takes it ("2027-02-01T00:00:00Z"); ErrorPublicar naming the
// option otherwise.
void comprobarFecha(const std::string& opcion, const std::string& fecha);
// A mirror's base URL: an absolute http or https URL; ErrorPublicar otherwise.
void comprobarEspejo(const std::string& url);

// Writes `sitio` as the tree's version document: its number one above the one in place (1 for the
// first), the current key list named when there is one, and, with `claves`, its signatures first.
// Returns the number written.
std::int64_t escribirVersion(const std::filesystem::path& salida, const Juego& juego, VersionSitio sitio,
                             const std::vector<firmas::ClavePrivada>& claves);

// The version document in place; ErrorPublicar when there is none or it cannot be read.
VersionSitio versionActual(const std::filesystem::path& salida, const Juego& juego);

// A root delegates to `clave` until `hasta`: the current key list (the keys of the one in place that
// are still valid, `clave`'s own entry replaced) with a number one above, signed by `raiz`. Returns
// the list's number.
std::int64_t delegar(const std::filesystem::path& salida, const Juego& juego,
                     const firmas::ClavePrivada& raiz, const firmas::ClavePublica& clave,
                     const std::string& hasta);

} // namespace brimharrow::publicar
