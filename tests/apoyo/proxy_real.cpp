/*
 * Starts a tinyproxy or microsocks process, waits until its port accepts, and stops and reaps it
 * at the end. The constructor picks a port and calls arrancar(), which builds the command line,
 * spawns the program and polls it. The process id is the shared state: above zero it names a child
 * still to be reaped, and -1 means there is none, which makes matar() and the destructor do
 * nothing.
 */
#include "apoyo/proxy_real.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apoyo/esperar.hpp"

extern char** environ;

namespace brimharrow::prueba {

namespace {

sockaddr_in local(int puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Probes with a real connection, closed at once; a refused one gives false.
bool acepta(int puerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = local(puerto);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// waitpid gives 0 while the child runs. The first call after its exit reaps it and later ones
// fail, so both count as not alive and no further wait is needed.
bool vivo(int pid) {
    int estado = 0;
    return ::waitpid(pid, &estado, WNOHANG) == 0;
}

} // namespace

int puertoLibre() {
    // Port 0 lets the system choose; getsockname then tells which one it chose.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = local(0);
    socklen_t n = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(s);
        throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

ProxyReal::ProxyReal(Tipo tipo, std::string usuario, std::string clave)
    : tipo_(tipo), usuario_(std::move(usuario)), clave_(std::move(clave)) {
    // A port another process takes between the asking and the start is given up for another one.
    for (int intento = 0; intento < 5; ++intento) {
        puerto_ = puertoLibre();
        try {
            arrancar();
            return;
        } catch (const std::runtime_error&) {
            // The fifth failure reaches the caller; the earlier ones try another port.
            if (intento == 4) throw;
        }
    }
}

ProxyReal::~ProxyReal() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A child that ends within the 5 s is already reaped by vivo(); only the SIGKILL path has to
    // wait for it.
    if (!esperarHasta([&] { return !vivo(pid_); }, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string ProxyReal::url() const {
    return (tipo_ == Tipo::tinyproxy ? "http://127.0.0.1:" : "socks5h://127.0.0.1:") +
           std::to_string(puerto_);
}

void ProxyReal::matar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Keeps the destructor from signalling an id the system may since have given to another
    // process.
    pid_ = -1;
}

// Uses the port already chosen and overwrites the process id, so a running proxy must be killed
// first.
void ProxyReal::arrancar() {
    std::vector<std::string> args;
    if (tipo_ == Tipo::tinyproxy) {
        const auto conf = carpeta_ / "tinyproxy.conf";
        std::ofstream f(conf);
        f << "Port " << puerto_ << "\nListen 127.0.0.1\nBind " << salidaDeProxy
          << "\nTimeout 60\nMaxClients 64\nLogLevel Critical\nLogFile \""
          << (carpeta_ / "tinyproxy.log").string() << "\"\nAllow 127.0.0.1\nDisableViaHeader Yes\n";
        if (!usuario_.empty()) f << "BasicAuth " << usuario_ << " " << clave_ << "\n";
        // Closed before the spawn, so the whole configuration is on disk when the program reads
        // it.
        f.close();
        args = {"/usr/bin/tinyproxy", "-d", "-c", conf.string()};
    } else {
        args = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(puerto_), "-b", salidaDeProxy};
        if (!usuario_.empty()) args.insert(args.end(), {"-u", usuario_, "-P", clave_});
    }
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn;
    // the list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    // Appending keeps the error output of earlier starts when the proxy is started again.
    posix_spawn_file_actions_addopen(&acciones, 2, (carpeta_ / "salida.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
    pid_ = pid;
    // The wait also ends when the process exits, so a proxy that fails at once does not use up the
    // whole deadline.
    if (!esperarHasta([&] { return !vivo(pid_) || acepta(puerto_); }) || !acepta(puerto_)) {
        if (vivo(pid_)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        throw std::runtime_error(args[0] + " did not start on port " + std::to_string(puerto_));
    }
}

} // namespace brimharrow::prueba
