#pragma once
// File digests: SHA-256 rendered as lowercase hex, the one digest text of the launcher (file
// digests and the server certificate's fingerprint).

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace brimharrow {

// Bytes as lowercase two-digit hexadecimal, no separators.
std::string hex(const unsigned char* datos, std::size_t n);
inline std::string hex(std::string_view datos) {
    return hex(reinterpret_cast<const unsigned char*>(datos.data()), datos.size());
}

// SHA-256 of bytes in memory, in lowercase hex.
std::string huellaDeTexto(std::string_view datos);

// SHA-256 of a file's content in lowercase hex, read 1 MiB at a time. Only a regular file, opened
// without blocking and without following a final link. Throws std::system_error when the file cannot
// be opened or read or is not a regular file (the caller decides what that means), Cancelado when the
// token fires between chunks.
std::string huellaArchivo(const std::filesystem::path& archivo, std::stop_token parar = {});

// The same for a file already open, read from its current offset to its end; `nombre` names it in a
// read error.
std::string huellaDe(int fd, std::stop_token parar = {}, const std::string& nombre = "");

} // namespace brimharrow
