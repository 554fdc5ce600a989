/*
 * Runs the console install once in a child process and hands back its exit status and all it
 * printed. The argument list is built first, then the environment, then the child is spawned with
 * its output going to a temporary file, polled until it ends or its time runs out, and the file is
 * read back. With an authority given, the same command is reached through unshare and a shell that
 * bind-mounts the PEM file before it.
 */
#include "servicios/lanzador.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"
#include "servicios/servicio.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow::prueba {

namespace {

// Where Debian's libcurl looks for the system's authorities (its build's default CA bundle).
constexpr const char* bundleDelSistema = "/etc/ssl/certs/ca-certificates.crt";

} // namespace

// Trailing newlines go first, so "a\nHECHO\n\n" gives "HECHO"; text of a single line comes back
// whole, and empty text gives "".
std::string Resultado::ultima() const {
    std::string t = texto;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const auto i = t.rfind('\n');
    return i == std::string::npos ? t : t.substr(i + 1);
}

Resultado instalar(const fs::path& carpeta, const Instalacion& como) {
    std::vector<std::string> args;
    if (como.autoridad) {
        // The mount is the run's own and goes away with it; the paths reach the shell as arguments,
        // never as part of its script.
        args = {programaDelSistema("unshare").string(), "--mount"};
        // Mounting needs root: an ordinary user gets that right only inside a user namespace where
        // it is mapped to root.
        if (::geteuid() != 0) args.push_back("--map-root-user");
        // In the script $0 is "sh", $1 mount, $2 the PEM file and $3 the bundle. After shift 3
        // only the install's command is left, and exec puts it in the shell's place, so the
        // process waited for below is the install itself. If the mount fails, && keeps the install
        // from running without the authority.
        args.insert(args.end(),
                    {"--", "/bin/sh", "-c", R"("$1" --bind "$2" "$3" && shift 3 && exec "$@")", "sh",
                     programaDelSistema("mount").string(), como.autoridad->string(), bundleDelSistema});
    }
    args.insert(args.end(),
                {std::string(BRIMHARROW_BIN_DIR) + "/brimharrow-pruebas", "--prueba", carpeta.string()});
    // These pointers look into the strings of args, which must not change or grow until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // An inherited variable that the run sets itself is left out, so the child never sees two
        // values for one name. Comparing with the "=" keeps a name from matching a longer one that
        // begins with it.
        bool cambiada = false;
        for (const auto& [nombre, valor] : como.entorno)
            cambiada = cambiada || v.rfind(nombre + "=", 0) == 0;
        if (!cambiada) variables.push_back(v);
    }
    for (const auto& [nombre, valor] : como.entorno)
        variables.push_back(nombre + "=" + valor);
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    CarpetaTemporal tmp;
    const fs::path salida = tmp / "salida.txt";
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    Resultado r;
    if (error != 0) {
        r.texto = std::string("cannot start ") + argv[0];
        return r;
    }
    int estado = 0;
    const auto fin = std::chrono::steady_clock::now() + 120s;
    pid_t hecho = 0;
    // waitpid gives 0 while the child runs, so hecho is still 0 after the loop only when the time
    // ran out.
    while ((hecho = ::waitpid(pid, &estado, WNOHANG)) == 0 && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(20ms);
    if (hecho == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &estado, 0);
    }
    // A run killed above keeps hecho at 0 and so gives -1, like one that a signal ended.
    r.salida = hecho == pid && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    r.texto = leer(salida);
    return r;
}

} // namespace brimharrow::prueba
