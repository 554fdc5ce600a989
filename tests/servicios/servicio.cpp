/*
 * Starts a program in a process group of its own, waits for it to answer HTTP or to end, and stops
 * it with its whole group. pid_ is the state the methods of Servicio share: positive while the
 * child has not been reaped, -1 afterwards, which turns later stops into no-ops. The functions
 * around the class find programs and ports, retry a start on other ports, run a short program to
 * its end and fill in configuration templates.
 */
#include "servicios/servicio.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow::prueba {

// Folders of PATH are tried in order before the fixed ones, so a program found there wins over the
// system's copy; access with X_OK tests for execute permission.
fs::path programaDelSistema(const std::string& nombre) {
    std::vector<fs::path> carpetas;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream s(path);
        for (std::string c; std::getline(s, c, ':');)
            if (!c.empty()) carpetas.emplace_back(c);
    }
    for (const char* c : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
        carpetas.emplace_back(c);
    for (const auto& c : carpetas)
        if (::access((c / nombre).c_str(), X_OK) == 0) return c / nombre;
    throw std::runtime_error(nombre +
                             " is not installed (scripts/instalar-dependencias compilar installs it)");
}

// Binding to port 0, left by the zeroed address, makes the system choose, and getsockname reads
// the choice back. The socket is closed before returning, so the port is not reserved:
// enPuertosLibres retries for that reason.
int puertoLibre() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
        if (s >= 0) ::close(s);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

Servicio::Servicio(const fs::path& programa, const std::vector<std::string>& argumentos, fs::path salida)
    : salida_(std::move(salida)) {
    // Everything the child touches is made before fork: between fork and exec only system calls.
    std::vector<std::string> textos{programa.string()};
    textos.insert(textos.end(), argumentos.begin(), argumentos.end());
    // argv points into textos, so that vector must be complete before the pointers are taken.
    std::vector<char*> argv;
    for (auto& t : textos)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    // Both descriptors close on exec, while the copies dup2 makes do not: the service is left with
    // them as 0, 1 and 2 only.
    const int registro = ::open(salida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nada = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (registro < 0 || nada < 0) throw std::runtime_error("cannot open " + salida_.string());
    const pid_t padre = ::getpid();

    // A failed exec does not throw here. The child ends with status 127, which responde reports as
    // false and esperarFin returns as 127.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // Should the test process die without its destructors, the service goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // shows that case. padre is read before fork for this comparison.
        if (::getppid() != padre) ::_exit(127);
        // The signal mask survives exec, so a SIGTERM blocked in the test would stay blocked in
        // the service and detener would have to wait for its SIGKILL.
        sigset_t ninguna;
        sigemptyset(&ninguna);
        ::sigprocmask(SIG_SETMASK, &ninguna, nullptr);
        ::dup2(nada, 0);
        ::dup2(registro, 1);
        ::dup2(registro, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(registro);
    ::close(nada);
    if (pid_ < 0) throw std::runtime_error("fork");
    // Also from here, so that a stop right away reaches the group.
    ::setpgid(pid_, pid_);
}

Servicio::~Servicio() {
    detener();
}

namespace {

// One HEAD request to 127.0.0.1:puerto; whether any byte of an answer came within a second.
bool contesta(int puerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(puerto));
    bool si = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        static const char pedido[] = "HEAD / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        pollfd p{s, POLLIN, 0};
        char c;
        // The size less one leaves out the string's closing zero. MSG_NOSIGNAL turns a connection
        // closed early into an error instead of a SIGPIPE that would end the test.
        si = ::send(s, pedido, sizeof pedido - 1, MSG_NOSIGNAL) > 0 && ::poll(&p, 1, 1000) == 1 &&
             ::recv(s, &c, 1, 0) == 1;
    }
    ::close(s);
    return si;
}

} // namespace

bool Servicio::responde(int puerto, std::chrono::seconds plazo) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
        // Zeroed on each turn, since waitid also returns 0 when nothing has ended; only si_pid
        // tells the two apart. WNOWAIT leaves the ended child unreaped, so pid_ stays valid for
        // detener.
        siginfo_t info{};
        if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
            return false;
        if (contesta(puerto)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void Servicio::detener() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // The wait ends as soon as the leader does. The SIGKILL after it is sent in either case, for
    // members of the group that outlive the leader, and only then is the leader reaped.
    const auto fin = std::chrono::steady_clock::now() + 10s;
    siginfo_t info{};
    // Not reaped yet: while the leader is a zombie its group's number is nobody else's.
    while (std::chrono::steady_clock::now() < fin &&
           !(::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_))
        std::this_thread::sleep_for(20ms);
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Marks the child as reaped, so that a second call, or the destructor after it, signals
    // nobody.
    pid_ = -1;
}

std::string Servicio::salida() const {
    return leer(salida_);
}

// Unlike responde, this reaps the child. After a status is returned pid_ is -1, detener does
// nothing, and a further call gives none at once.
std::optional<int> Servicio::esperarFin(std::chrono::seconds plazo) {
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    int estado = 0;
    pid_t hecho = 0;
    while (pid_ > 0 && (hecho = ::waitpid(pid_, &estado, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < hasta)
        std::this_thread::sleep_for(20ms);
    // True when time ran out (hecho is 0), when waitpid failed (-1), and when there was no child
    // to wait for (0 against -1).
    if (hecho != pid_) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

std::string correr(const fs::path& programa, const std::vector<std::string>& argumentos) {
    CarpetaTemporal tmp;
    Servicio s(programa, argumentos, tmp / "salida.txt");
    // An empty optional differs from 0, so running out of time throws just like a bad status. The
    // destructor of s then stops the program before tmp goes, as s was declared later.
    if (s.esperarFin(30s) != 0) throw std::runtime_error(programa.string() + " failed: " + s.salida());
    return s.salida();
}

// Only an unanswered start is retried; an exception from arrancar goes straight to the caller. On
// success puertos holds the ports of the service returned, since each attempt clears it first.
std::unique_ptr<Servicio>
enPuertosLibres(int cuantos,
                const std::function<std::unique_ptr<Servicio>(const std::vector<int>&)>& arrancar,
                std::vector<int>& puertos) {
    std::string dijo;
    for (int intento = 0; intento < 3; ++intento) {
        puertos.clear();
        for (int i = 0; i < cuantos; ++i)
            puertos.push_back(puertoLibre());
        auto servicio = arrancar(puertos);
        if (servicio->responde(puertos.front(), 60s)) return servicio;
        // Stopped before its output is read, so that what it says while ending is included; dijo
        // keeps the last attempt's output only.
        servicio->detener();
        dijo = servicio->salida();
    }
    throw std::runtime_error("the service never answered on its port; it said:\n" + dijo);
}

std::string rellenar(std::string texto, const std::vector<std::pair<std::string, std::string>>& valores) {
    for (const auto& [nombre, valor] : valores) {
        const std::string marca = "@" + nombre + "@";
        if (texto.find(marca) == std::string::npos) throw std::runtime_error("no " + marca + " to fill in");
        for (auto i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + valor.size()))
            texto.replace(i, marca.size(), valor);
    }
    // Looks at the filled text, so a value that itself holds something shaped like a placeholder
    // also throws.
    std::smatch queda;
    if (std::regex_search(texto, queda, std::regex("@[A-Z_]+@")))
        throw std::runtime_error(queda.str() + " left unfilled");
    return texto;
}

} // namespace brimharrow::prueba
