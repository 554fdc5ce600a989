#pragma once
// A program a real-window test starts, and the wait the tests put on what it does.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apoyo/esperar.hpp"

extern char** environ;

namespace brimharrow::prueba {

using namespace std::chrono_literals;

// Until `condicion` holds, at most `limite`: a bound that only says when to give up, wide enough for
// a busy machine (a window and a web view under load take their time).
inline bool hasta(const std::function<bool()>& condicion, std::chrono::milliseconds limite = 90s) {
    return prueba::esperarHasta(condicion, limite);
}

// A program of the test's, with this process's environment plus `extra`, standard output to `salida`
// (or /dev/null), standard error to /dev/null; killed when the object goes if still running.
class Proceso {
  public:
    Proceso(std::vector<std::string> argumentos, const std::map<std::string, std::string>& extra = {},
            const std::filesystem::path& salida = "/dev/null") {
        std::vector<std::string> entorno;
        for (char** e = environ; *e; ++e) {
            std::string v(*e);
            if (!extra.contains(v.substr(0, v.find('=')))) entorno.push_back(v);
        }
        for (const auto& [k, v] : extra)
            entorno.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (auto& a : argumentos)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : entorno)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, argv[0], &acciones, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&acciones);
    }
    ~Proceso() {
        if (pid_ > 0 && !estado_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Proceso(const Proceso&) = delete;
    Proceso& operator=(const Proceso&) = delete;

    bool iniciado() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Its exit status once it ended, within `limite`; none while it runs.
    std::optional<int> terminado(std::chrono::milliseconds limite = 0ms) {
        hasta(
            [&] {
                int e = 0;
                if (!estado_ && pid_ > 0 && ::waitpid(pid_, &e, WNOHANG) == pid_)
                    estado_ = WIFEXITED(e) ? WEXITSTATUS(e) : 128 + WTERMSIG(e);
                return estado_.has_value();
            },
            limite);
        return estado_;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> estado_;
};

// The first line a program of the test's wrote to `archivo`, once it is there, within `limite`.
inline std::optional<std::string> primeraLinea(const std::filesystem::path& archivo,
                                               std::chrono::milliseconds limite) {
    std::string linea;
    const bool hay = hasta(
        [&] {
            std::ifstream f(archivo);
            return static_cast<bool>(std::getline(f, linea)) && !f.eof();
        },
        limite);
    return hay ? std::optional(linea) : std::nullopt;
}

// A program of the test's and the address it serves at.
struct Servicio {
    std::unique_ptr<Proceso> proceso;
    std::string direccion;
};

// An X server of the test's own, on a display number it picks itself (-displayfd), whatever other
// servers, running or dead, hold; `direccion` is the display (":N"), empty when none started.
inline Servicio servidorX(const std::filesystem::path& dir) {
    auto x = std::make_unique<Proceso>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                                "1280x800x24", "-nolisten", "tcp"},
                                       std::map<std::string, std::string>{}, dir / "xvfb.txt");
    const auto numero = primeraLinea(dir / "xvfb.txt", 30s);
    if (!numero || x->terminado()) return {};
    return {std::move(x), ":" + *numero};
}

// A private session bus; `direccion` is its address (the first line the daemon prints), empty when
// it did not start.
inline Servicio busDeSesion(const std::filesystem::path& dir) {
    auto bus = std::make_unique<Proceso>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
        std::map<std::string, std::string>{}, dir / "bus.txt");
    const auto direccion = primeraLinea(dir / "bus.txt", 10s);
    if (!direccion) return {};
    return {std::move(bus), *direccion};
}

} // namespace brimharrow::prueba
