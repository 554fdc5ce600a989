#include "platform/proceso_suelto.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace brimharrow::plataforma {

namespace {

std::vector<char*> punteros(std::vector<std::string>& textos) {
    std::vector<char*> r;
    for (auto& t : textos)
        r.push_back(t.data());
    r.push_back(nullptr);
    return r;
}

// Between fork and exec only async-signal-safe calls are made: the parent has other threads, whose
// locks may be held at the moment of the fork. Reports errno through the pipe and ends.
[[noreturn]] void morir(int aviso) {
    const int e = errno;
    (void)!::write(aviso, &e, sizeof e);
    ::_exit(127);
}

[[noreturn]] void nieto(const char* ruta, char* const* argv, char* const* envp, int aviso, int maximo) {
    if (::setsid() < 0) morir(aviso);
    sigset_t vacio;
    sigemptyset(&vacio);
    if (::sigprocmask(SIG_SETMASK, &vacio, nullptr) != 0) morir(aviso);
    struct sigaction defecto {};
    defecto.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &defecto, nullptr); // SIGKILL, SIGSTOP and the C library's own refuse: fine
    const int nulo = ::open("/dev/null", O_RDWR);
    if (nulo < 0) morir(aviso);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(nulo, fd) < 0) morir(aviso);
    // Every other descriptor closes on exec, the report pipe included: a successful exec closes it.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < maximo; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execve(ruta, argv, envp);
    morir(aviso);
}

// Reads the child's report: none when its exec succeeded (the pipe closed), its errno otherwise.
int leerAviso(int aviso) {
    int error = 0;
    ssize_t n;
    while ((n = ::read(aviso, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(aviso);
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void esperarHijo(pid_t hijo, int* estado = nullptr) {
    while (::waitpid(hijo, estado, 0) < 0 && errno == EINTR) {
    }
}

// Forks with everything the program's process needs made before (no allocation after the fork),
// and a pipe through which that process reports a failed exec. `enElHijo(nietoListo)` runs in the
// child, where nietoListo() becomes the program; it never returns. In the parent: the child's pid and
// the pipe's read end, or the error.
template <class F>
std::error_code bifurcar(const std::string& ruta, const std::vector<std::string>& argumentos,
                         const std::vector<std::string>& entorno, F enElHijo, pid_t& pid, int& lectura) {
    std::string camino = ruta;
    std::vector<std::string> args = argumentos, env = entorno;
    std::vector<char*> argv = punteros(args), envp = punteros(env);
    const long abiertos = ::sysconf(_SC_OPEN_MAX);
    const int maximo = abiertos > 0 && abiertos < (1 << 20) ? static_cast<int>(abiertos) : 1024;

    int aviso[2];
    if (::pipe2(aviso, O_CLOEXEC) != 0) return {errno, std::generic_category()};
    pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(aviso[0]);
        ::close(aviso[1]);
        return {e, std::generic_category()};
    }
    if (pid == 0) {
        ::close(aviso[0]);
        enElHijo(aviso[1], [&] { nieto(camino.c_str(), argv.data(), envp.data(), aviso[1], maximo); });
    }
    ::close(aviso[1]);
    lectura = aviso[0];
    return {};
}

} // namespace

std::error_code lanzarHijo(const std::string& ruta, const std::vector<std::string>& argumentos,
                           const std::vector<std::string>& entorno, std::shared_ptr<Hijo>& hijo) {
    pid_t pid = 0;
    int aviso = -1;
    if (auto ec = bifurcar(
            ruta, argumentos, entorno, [](int, auto nietoListo) { nietoListo(); }, pid, aviso))
        return ec;
    if (const int error = leerAviso(aviso)) {
        esperarHijo(pid); // it ended with 127 after reporting
        return {error, std::generic_category()};
    }
    hijo = std::make_shared<Hijo>(pid);
    return {};
}

std::optional<FinHijo> Hijo::esperar(std::stop_token parar) {
    while (!fin_) {
        int estado = 0;
        const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
        if (r == pid_) {
            fin_ = WIFSIGNALED(estado) ? FinHijo{.senal = WTERMSIG(estado)}
                                       : FinHijo{.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : 0};
            break;
        }
        if (r < 0 && errno != EINTR) {
            fin_ = FinHijo{}; // not ours to wait for any more (reaped elsewhere): it ended
            break;
        }
        if (parar.stop_requested()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fin_;
}

std::error_code lanzarSuelto(const std::string& ruta, const std::vector<std::string>& argumentos,
                             const std::vector<std::string>& entorno) {
    pid_t hijo = 0;
    int aviso = -1;
    const auto intermedio = [](int escritura, auto nietoListo) {
        const pid_t n = ::fork();
        if (n < 0) morir(escritura);
        if (n == 0) nietoListo();
        ::_exit(0);
    };
    if (auto ec = bifurcar(ruta, argumentos, entorno, intermedio, hijo, aviso)) return ec;
    // The intermediate ends at once; the program is then nobody's child of ours.
    esperarHijo(hijo);
    if (const int error = leerAviso(aviso)) return {error, std::generic_category()};
    return {};
}

} // namespace brimharrow::plataforma
