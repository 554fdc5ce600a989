#pragma once
// Starting a program that lives on its own: the browser handler, the game.

#include <string>
#include <system_error>
#include <vector>

namespace brimharrow::plataforma {

// Starts the executable at the absolute path `ruta` with `argumentos` (its own name first) and
// exactly the environment `entorno` ("NAME=value" each), and returns once it runs, or with the
// system's error when it cannot (the executable's errno from exec, such as ENOENT or EACCES). The
// program is not a child of this process: a short-lived intermediate starts it and ends at once, so
// nothing has to wait for it, and it outlives the launcher. It leads a session of its own (no
// terminal signal of ours reaches it), its standard streams are /dev/null, it holds none of our
// descriptors, and every signal is at its default disposition and unblocked. Any thread.
std::error_code lanzarSuelto(const std::string& ruta, const std::vector<std::string>& argumentos,
                             const std::vector<std::string>& entorno);

} // namespace brimharrow::plataforma
