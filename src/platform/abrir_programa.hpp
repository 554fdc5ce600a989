#pragma once
// Starting another program that lives on its own, independent of the launcher.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/proceso_suelto.hpp"

namespace brimharrow::plataforma {

using Variables = std::vector<std::pair<std::string, std::string>>;

// Starts the executable directly (no shell, no arguments beyond its own path) in a new session, with
// this process's environment plus `variables` (which replace variables of the same names), standard
// input and output on /dev/null, default signal handling and no inherited descriptors. The program
// survives the launcher's exit. Returns the system's error when it could not be started. Any thread.
std::error_code abrirPrograma(const std::filesystem::path& ejecutable, const Variables& variables);

// The same, with the program as this process's child, so that its end can be waited for through
// `hijo` (set when it runs). It still outlives the launcher. Any thread.
std::error_code abrirProgramaHijo(const std::filesystem::path& ejecutable, const Variables& variables,
                                  std::shared_ptr<Hijo>& hijo);

} // namespace brimharrow::plataforma
