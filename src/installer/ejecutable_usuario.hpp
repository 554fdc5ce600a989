#pragma once
// Whether a path is a regular file the current user may execute.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace brimharrow {

// access() answers for the real user; for root it still needs some execute bit, so a game file
// without one never counts as installed.
inline bool ejecutableParaUsuario(const std::filesystem::path& ruta) {
    struct stat s {};
    return ::stat(ruta.c_str(), &s) == 0 && S_ISREG(s.st_mode) && ::access(ruta.c_str(), X_OK) == 0;
}

} // namespace brimharrow
