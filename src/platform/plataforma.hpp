#pragma once
// The seam between the portable core and the host system. Everything here is thread-safe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimharrow::plataforma {

// The user's application-support folder ($XDG_DATA_HOME, default ~/.local/share).
std::filesystem::path carpetaSoporte();

// The user's home folder ($HOME); none when it is not set to an absolute path.
std::optional<std::filesystem::path> carpetaPersonal();

// The user's configuration folder ($XDG_CONFIG_HOME, default ~/.config).
std::filesystem::path carpetaConfiguracion();

// The user's state folder ($XDG_STATE_HOME, default ~/.local/state): logs and the like.
std::filesystem::path carpetaEstado();

// The launcher's resources folder: "resources" beside the executable in the build tree, or
// ../share/brimharrow when installed. None when neither exists.
std::optional<std::filesystem::path> carpetaRecursos();

// The desktop host module: "brimharrow-escritorio.so" beside the executable in the build tree, or in
// ../lib/brimharrow when installed. None when neither exists.
std::optional<std::filesystem::path> moduloEscritorio();

// Free bytes available to the user on the volume holding `ruta`; none when unknown.
std::optional<std::int64_t> espacioDisponible(const std::filesystem::path& ruta);

// The processors this process may run on (its CPU affinity), at least 1.
unsigned nucleos();

// The executable path of every running process this user can see. Never throws.
std::vector<std::string> ejecutablesEnMarcha();

} // namespace brimharrow::plataforma
