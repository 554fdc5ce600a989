#pragma once
// Publishes a game folder as a static release tree that any HTTPS file server can serve:
//   descargas/archivos/<sha256>            every distinct content, once
//   descargas/manifiestos/<version>.json   the release's manifest
//   descargas/novedades.json               release notes (kept; updated when notes are given)
//   descargas/version.json                 names the current manifest; written last
// and, signed (firmado.hpp), the version document's signatures and the key lists.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "registros/registros.hpp"

namespace brimharrow::publicar {

// A failure with the message shown to the person publishing.
struct ErrorPublicar : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Publicacion {
    std::filesystem::path juego;  // the Brimharrow.app folder
    std::filesystem::path salida; // root of the served tree
    std::string version;
    std::string publicado;                                 // publication stamp, opaque text
    std::optional<std::filesystem::path> notasEs, notasEn; // one note per line
    // The private keys that sign the release (none: an unsigned release, as before), the moment its
    // signature expires (ISO 8601 UTC) and the mirrors it names (base URLs of copies of the tree).
    std::vector<std::filesystem::path> claves;
    std::optional<std::string> caduca;
    std::vector<std::string> espejos;
};

struct Resumen {
    std::size_t archivos = 0;
    std::int64_t bytes = 0;
    std::size_t nuevos = 0;  // contents that were not in descargas/archivos yet
    std::size_t indices = 0; // block indexes written (descargas/archivos/<sha256>.bloques)
    std::int64_t numero = 0; // the version document's number
};

// Safe as a file name and in a URL path.
bool versionValida(const std::string& version);

// Every regular file below `juego`, sorted by path, with size and lowercase digest, hashed by a few
// threads. Throws ErrorPublicar for symbolic links, special files and unreadable files.
std::vector<ArchivoMan> inventario(const std::filesystem::path& juego);

// Publishes; throws ErrorPublicar (and writes nothing when an option, a key above all, is wrong). A
// server reading `salida` meanwhile sees either the previous release or the new one, never a manifest
// whose files are missing. Every content of at least bloques::tamanoMinimo bytes gets its block index
// beside it, unless it has one already, and the manifest binds each to its index's digest and size;
// the version document binds the manifest's exact bytes (digest and size).
Resumen publicar(const Publicacion& p);

// The release in place signed again: the same version document with its number one above, the
// expiry and the mirrors given (those of the document in place otherwise), signed by `claves`.
// Returns the number written; throws ErrorPublicar.
std::int64_t refirmar(const std::filesystem::path& salida, const std::vector<std::filesystem::path>& claves,
                      const std::optional<std::string>& caduca,
                      const std::optional<std::vector<std::string>>& espejos);

// Writes the block index of every content already published in `salida` that is large enough and has
// none (releases published before indexes existed). Returns how many it wrote; throws ErrorPublicar.
std::size_t escribirIndices(const std::filesystem::path& salida);

} // namespace brimharrow::publicar
