/*
 * Answers questions about the host from environment variables, /proc and system calls, keeping no
 * state between calls. The three XDG folders share one fallback rule, and the searches for shipped
 * files start from the executable's own path. When the system gives no answer, the result is empty
 * or a fallback value.
 */
#include "platform/plataforma.hpp"

#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace brimharrow::plataforma {

namespace {
// A value that is not an absolute path is ignored, as the XDG specification asks. With neither
// variable set, ".local/share" becomes "/.local/share".
fs::path xdg(const char* variable, const char* defecto) {
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / defecto;
}

std::optional<fs::path> ejecutablePropio() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}
} // namespace

fs::path carpetaSoporte() {
    return xdg("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> carpetaPersonal() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h);
    return std::nullopt;
}

fs::path carpetaConfiguracion() {
    return xdg("XDG_CONFIG_HOME", ".config");
}

fs::path carpetaEstado() {
    return xdg("XDG_STATE_HOME", ".local/state");
}

std::optional<fs::path> carpetaRecursos() {
    auto exe = ejecutablePropio();
    if (!exe) return std::nullopt;
    std::error_code ec;
    fs::path dir = exe->parent_path();
    // For /opt/x/bin/app this tries /opt/x/bin/resources, then /opt/x/share/brimharrow. Passing
    // `ec` makes a candidate that cannot be examined count as absent instead of throwing.
    for (const fs::path& p : {dir / "resources", dir.parent_path() / "share" / "brimharrow"})
        if (fs::is_directory(p, ec)) return p;
    return std::nullopt;
}

std::optional<fs::path> moduloEscritorio() {
    auto exe = ejecutablePropio();
    if (!exe) return std::nullopt;
    std::error_code ec;
    fs::path dir = exe->parent_path();
    constexpr const char* nombre = "brimharrow-escritorio.so";
    for (const fs::path& p : {dir / nombre, dir.parent_path() / "lib" / "brimharrow" / nombre})
        if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

std::optional<std::int64_t> espacioDisponible(const fs::path& ruta) {
    struct statvfs s {};
    if (::statvfs(ruta.c_str(), &s) != 0) return std::nullopt;
    // f_bavail counts units of f_frsize, not f_bsize: 1000 units of 4096 are 4096000 bytes.
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

unsigned nucleos() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
}

std::vector<std::string> ejecutablesEnMarcha() {
    std::vector<std::string> r;
    std::error_code ec;
    // increment(ec) instead of ++, so that an error ends the walk with what was gathered so far.
    for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        if (nombre.empty() || nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        // readlink alone: std::filesystem::read_symlink looks at the link first, one more system call
        // per process of the machine (which made the launcher's calls per run depend on what else runs).
        char destino[PATH_MAX];
        const std::string enlace = "/proc/" + nombre + "/exe";
        const ssize_t n = ::readlink(enlace.c_str(), destino, sizeof destino);
        // readlink cuts a long path without saying so, so a result that fills the buffer is
        // dropped. A process that has ended or may not be inspected gives -1 and is skipped.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof destino)
            r.emplace_back(destino, static_cast<std::size_t>(n));
    }
    return r;
}

} // namespace brimharrow::plataforma
