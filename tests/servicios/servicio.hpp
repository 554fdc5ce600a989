#pragma once
// A Debian service run by a test (nginx, varnishd): its binary started with a configuration the test
// wrote, in a process group of its own, its output in a file of the test's temporary folder; waited
// for until it answers HTTP on its port; stopped, group and all, whatever happens to the test (the
// destructor, and the test process's own death).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimharrow::prueba {

// The absolute path of a program Debian installs (nginx and varnishd live in /usr/sbin, which a user's
// PATH may lack). Throws std::runtime_error naming it when it is not installed: a test of a real
// service fails without it.
std::filesystem::path programaDelSistema(const std::string& nombre);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago: the system's choice for port 0.
int puertoLibre();

class Servicio {
  public:
    // Starts `programa` with `argumentos` (its own name not among them), standard input from /dev/null,
    // standard output and error to `salida`. Throws std::runtime_error when it cannot be started.
    Servicio(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
             std::filesystem::path salida);
    ~Servicio();
    Servicio(const Servicio&) = delete;
    Servicio& operator=(const Servicio&) = delete;

    // Whether it answered an HTTP request on 127.0.0.1:`puerto` (any answer) before `plazo` ran out;
    // false as soon as it ends without having answered. A listening socket is not enough: varnishd
    // binds its port seconds before its worker takes connections.
    bool responde(int puerto, std::chrono::seconds plazo);
    // Its exit status once it ended by itself (-1: by a signal), waiting up to `plazo`; none when it
    // still runs then.
    std::optional<int> esperarFin(std::chrono::seconds plazo);
    // SIGTERM to its group, up to 10 s for it to end, then SIGKILL to what is left of the group.
    // Idempotent.
    void detener();

    // What it printed so far.
    std::string salida() const;

  private:
    pid_t pid_ = -1;
    std::filesystem::path salida_;
};

// Runs a program of a service's (varnishstat) to its end, at most 30 s, and returns what it printed.
// Throws std::runtime_error when it cannot be started, or does not end in time or with status 0.
std::string correr(const std::filesystem::path& programa, const std::vector<std::string>& argumentos);

// Starts a service on `cuantos` fresh ports, as `arrancar` makes it for them, and waits until it answers
// HTTP on the first (60 s at most). A port taken by someone else between its choice and the service's
// bind makes the service end: then it is tried again on other ports, three times in all. Throws
// std::runtime_error with the service's output when it never answers.
std::unique_ptr<Servicio>
enPuertosLibres(int cuantos,
                const std::function<std::unique_ptr<Servicio>(const std::vector<int>&)>& arrancar,
                std::vector<int>& puertos);

// `texto` with every "@NOMBRE@" of `valores` replaced by its value. Throws std::runtime_error when one
// of them is not in the text, or when a placeholder is left: a configuration and the test that fills
// it in cannot drift apart.
std::string rellenar(std::string texto, const std::vector<std::pair<std::string, std::string>>& valores);

} // namespace brimharrow::prueba
