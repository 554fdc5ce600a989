#include "platform/abrir_programa.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace brimharrow::plataforma {

namespace {

std::vector<std::string> entorno(const Variables& variables) {
    std::vector<std::string> r;
    for (char** e = environ; e && *e; ++e) {
        std::string_view actual(*e);
        bool reemplazada = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
            return actual.size() > v.first.size() && actual.starts_with(v.first) &&
                   actual[v.first.size()] == '=';
        });
        if (!reemplazada) r.emplace_back(actual);
    }
    for (const auto& [nombre, valor] : variables)
        r.push_back(nombre + "=" + valor);
    return r;
}

// RAII for the two spawn attribute objects.
struct Preparacion {
    posix_spawn_file_actions_t acciones;
    posix_spawnattr_t atributos;
    Preparacion() {
        posix_spawn_file_actions_init(&acciones);
        posix_spawnattr_init(&atributos);
    }
    ~Preparacion() {
        posix_spawn_file_actions_destroy(&acciones);
        posix_spawnattr_destroy(&atributos);
    }
    Preparacion(const Preparacion&) = delete;
    Preparacion& operator=(const Preparacion&) = delete;
};

} // namespace

std::error_code abrirPrograma(const std::filesystem::path& ejecutable, const Variables& variables) {
    Preparacion p;
    int e = 0;
    for (int fd = 0; fd < 3 && e == 0; ++fd)
        e = posix_spawn_file_actions_addopen(&p.acciones, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Sockets and files of the launcher must not stay open in the game after the launcher is gone.
    if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(&p.acciones, 3);
    // A session of its own: no terminal signals of the launcher's session reach the game. Signals the
    // launcher blocks or ignores go back to their defaults.
    sigset_t vacio, todas;
    sigemptyset(&vacio);
    sigfillset(&todas);
    if (e == 0) e = posix_spawnattr_setsigmask(&p.atributos, &vacio);
    if (e == 0) e = posix_spawnattr_setsigdefault(&p.atributos, &todas);
    if (e == 0)
        e = posix_spawnattr_setflags(&p.atributos,
                                     POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (e != 0) return {e, std::generic_category()};

    std::string ruta = ejecutable.string();
    std::vector<std::string> textos = entorno(variables);
    std::vector<char*> env;
    for (auto& t : textos)
        env.push_back(t.data());
    env.push_back(nullptr);
    char* argv[] = {ruta.data(), nullptr};

    pid_t pid = 0;
    e = ::posix_spawn(&pid, ruta.c_str(), &p.acciones, &p.atributos, argv, env.data());
    if (e != 0) return {e, std::generic_category()};
    // The game is our child until we exit; reap it if it ends first so that no zombie is left.
    std::thread([pid] {
        int estado = 0;
        while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace brimharrow::plataforma
