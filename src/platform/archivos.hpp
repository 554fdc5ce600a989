#pragma once
// Whole-file reads and writes that never leave a half-written file in place of a good one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/debajo.hpp"

namespace brimharrow::plataforma {

// The whole file, or none when it cannot be read. Only a regular file is read, opened without
// blocking, so a FIFO or a device put in its place cannot hang the caller; one larger than
// `limite` bytes counts as unreadable. Final links are followed.
std::optional<std::string> leerArchivo(const std::filesystem::path& archivo, std::size_t limite = 1u << 30);

// A state or settings file read whole: as leerArchivo, but a final symbolic link is not followed
// (the file must be the folder's own). `error`, when given, says why there is none: the system's
// error (ENOENT for a missing file, ELOOP for a link), EFBIG past `limite`, EINVAL for something
// that is not a regular file.
std::optional<std::string> leerEstado(const std::filesystem::path& archivo, std::size_t limite,
                                      std::error_code* error = nullptr);

// The same for the file `nombre` in an open folder.
std::optional<std::string> leerEstadoEn(const Carpeta& carpeta, std::string_view nombre, std::size_t limite,
                                        std::error_code* error = nullptr);

// Writes the bytes to a temporary file beside `archivo` and renames it over `archivo`, so readers
// see either the old content or the new one. Does not create folders. Returns the error, if any;
// the temporary file never survives a failure.
std::error_code escribirAtomico(const std::filesystem::path& archivo, std::string_view contenido);
// The same for a content written in pieces (see escribirAtomicoEn).
std::error_code escribirAtomico(const std::filesystem::path& archivo, const Contenido& contenido);
// The same for a secret (a session, credentials): readable by its owner alone; the folder is made
// when missing.
std::error_code escribirPropio(const std::filesystem::path& archivo, std::string_view contenido);

// An unnamed file in the folder `carpeta`, open for reading and writing, that is gone once closed
// however the process ends; -1 with errno when its file system cannot make one.
int archivoSinNombre(const std::filesystem::path& carpeta);

// Starts writing the file's data to disk without waiting for it, so that a later volcarVolumen()
// finds little left to do. Errors are ignored.
void empezarVolcado(int fd);

// Waits until everything written to the file system that holds `ruta` (data and names) is on
// disk. Returns the error, if any.
std::error_code volcarVolumen(const std::filesystem::path& ruta);

} // namespace brimharrow::plataforma
