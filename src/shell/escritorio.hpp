#pragma once
// The desktop application: GTK, the window host and the controller wired together.

#include <optional>
#include <string>
#include <vector>

#include "shell/programa.hpp"

namespace brimharrow {

// Runs the desktop launcher until it quits, or, with `captura`, its invisible snapshot mode until
// the picture is taken. A second launcher started while one runs brings the first one to the front
// and ends. Returns the exit status. The main thread only.
int correrEscritorio(std::optional<Captura> captura, std::vector<std::string> argumentos);

} // namespace brimharrow
