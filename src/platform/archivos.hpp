#pragma once
// Whole-file reads and writes that never leave a half-written file in place of a good one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brimharrow::plataforma {

// The whole file, or none when it cannot be read.
std::optional<std::string> leerArchivo(const std::filesystem::path& archivo);

// Writes the bytes to a temporary file beside `archivo` and renames it over `archivo`, so readers
// see either the old content or the new one. Does not create folders. Returns the error, if any;
// the temporary file never survives a failure.
std::error_code escribirAtomico(const std::filesystem::path& archivo, std::string_view contenido);

} // namespace brimharrow::plataforma
