#pragma once
// The session file: {"<origin>": {"<cookie name>": "<value>", ...}}, owner-only (0600).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace brimharrow::ArchivoSesion {

using Valores = std::map<std::string, std::string>;

// The cookies stored for `origen`. None when the file cannot be read, is not an object of objects of
// strings, or has no member for `origen`. A file that group or others may read or write is not
// trusted (another user could have read the session or planted one): it is deleted and gives none.
std::optional<Valores> leer(const std::filesystem::path& archivo, const std::string& origen);

// Replaces the file whole with one member, `origen` -> `valores`, creating missing folders. The bytes
// go to a temporary file created 0600 beside it, which is then renamed into place: the file is never
// readable by others and never half-written. Failures are ignored.
void escribir(const std::filesystem::path& archivo, const std::string& origen, const Valores& valores);

// Deletes the file; errors (such as its absence) are ignored.
void borrar(const std::filesystem::path& archivo);

} // namespace brimharrow::ArchivoSesion
