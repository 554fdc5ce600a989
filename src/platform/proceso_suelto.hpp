#pragma once
// Starting a program that lives on its own: the browser handler, the game.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <stop_token>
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

// How a child program ended.
struct FinHijo {
    int codigo = 0; // its exit status, when it exited
    int senal = 0;  // the signal that ended it; 0 when it exited
    bool bien() const { return codigo == 0 && senal == 0; }
};

// A program started as this process's own child, so that its end can be known (lanzarHijo).
class Hijo {
  public:
    explicit Hijo(pid_t pid) : pid_(pid) {}
    Hijo(const Hijo&) = delete;
    Hijo& operator=(const Hijo&) = delete;

    pid_t pid() const { return pid_; }
    // Blocks until the program ends and says how (it is reaped then), or until `parar` is
    // requested (none; the program goes on, and outlives the launcher as it would anyway). Checks
    // every 100 ms. One thread at a time.
    std::optional<FinHijo> esperar(std::stop_token parar);

  private:
    pid_t pid_;
    std::optional<FinHijo> fin_;
};

// lanzarSuelto, except that the program is this process's child: `hijo` is set when it runs. It
// still leads a session of its own and outlives the launcher (init reaps it then). Any thread.
std::error_code lanzarHijo(const std::string& ruta, const std::vector<std::string>& argumentos,
                           const std::vector<std::string>& entorno, std::shared_ptr<Hijo>& hijo);

} // namespace brimharrow::plataforma
