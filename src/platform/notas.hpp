#pragma once
// A short note the launcher keeps on a file of its own, beside its content: an extended attribute
// in the user namespace. A file system that keeps none (or refuses) simply has no notes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimharrow::plataforma {

// The note on the open file, none when it has none or the file system keeps none.
std::optional<std::string> notaDe(int fd);

// Puts the note on the open file, replacing any. False when the file system keeps no notes.
bool anotar(int fd, std::string_view nota);

// Removes the note from the open file; errors are ignored.
void borrarNota(int fd);

} // namespace brimharrow::plataforma
