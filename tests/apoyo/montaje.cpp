/*
 * Runs a test's body in a forked child and lets that child make mounts of its own. The body calls
 * espacioDeMontajePropio() first and mounts only if it returned true; what it returns travels back
 * as the child's exit status.
 */
#include "apoyo/montaje.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace brimharrow::prueba {

int enHijo(const std::function<int()>& cuerpo) {
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        int r = 1;
        try {
            r = cuerpo();
        } catch (...) {
            r = 2;
        }
        ::_exit(r);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    // A body returning 3 gives 3; one ended by SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

bool espacioDeMontajePropio() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the unshare: in a new user namespace with no maps yet, both would read as
        // the overflow id.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto escribirEn = [](const char* archivo, const std::string& texto) {
            std::ofstream f(archivo);
            f << texto;
            return static_cast<bool>(f);
        };
        // Without this the kernel refuses an unprivileged write to gid_map.
        escribirEn("/proc/self/setgroups", "deny");
        if (!escribirEn("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !escribirEn("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Cuts propagation for the whole tree, or later mounts could spread to the namespace this one
    // was copied from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool montarTmpfs(const std::filesystem::path& punto, const std::string& opciones) {
    return ::mount("tmpfs", punto.c_str(), "tmpfs", 0, opciones.c_str()) == 0;
}

bool montarEnlazado(const std::filesystem::path& origen, const std::filesystem::path& punto) {
    return ::mount(origen.c_str(), punto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

} // namespace brimharrow::prueba
