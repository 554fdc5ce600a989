#include "platform/abrir_url.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <thread>

extern char** environ;

namespace brimharrow::plataforma {
namespace {

bool esWeb(std::string_view url) {
    auto empieza = [&](std::string_view esquema) {
        return url.size() > esquema.size() &&
               std::equal(esquema.begin(), esquema.end(), url.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    // A leading "-" could never pass here, so xdg-open cannot take the address for an option.
    return empieza("http://") || empieza("https://");
}

} // namespace

bool abrirUrl(const std::string& url) {
    if (!esWeb(url)) return false;

    posix_spawn_file_actions_t acciones;
    posix_spawnattr_t atributos;
    posix_spawn_file_actions_init(&acciones);
    posix_spawnattr_init(&atributos);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&acciones, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Listening sockets and files of the launcher must not live on in the browser.
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    sigset_t vacio;
    sigemptyset(&vacio);
    posix_spawnattr_setsigmask(&atributos, &vacio);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    std::string programa = "xdg-open";
    std::string direccion = url;
    char* argumentos[] = {programa.data(), direccion.data(), nullptr};
    pid_t pid = 0;
    int error = posix_spawnp(&pid, programa.c_str(), &acciones, &atributos, argumentos, environ);
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    if (error != 0) return false;

    // xdg-open may stay as long as the browser it starts; reap it off to the side.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace brimharrow::plataforma
