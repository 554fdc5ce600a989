#include "shell/diario.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {
// One event, one short line: a huge field (a path of megabytes) is cut, so one line can never push
// every earlier one out of the file at the next rotation.
constexpr std::size_t kLargoMaximo = 1024;

std::string linea(std::string_view texto) {
    const bool cortada = texto.size() > kLargoMaximo;
    if (cortada) texto = texto.substr(0, kLargoMaximo);
    char hora[32];
    const std::time_t ahora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&ahora, &utc);
    std::strftime(hora, sizeof hora, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    std::string r = hora;
    for (unsigned char c : texto)
        r += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
    if (cortada) r += " [...]";
    r += '\n';
    return r;
}

void escribirTodo(int fd, const std::string& texto) {
    for (std::size_t hecho = 0; hecho < texto.size();) {
        const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        hecho += static_cast<std::size_t>(n);
    }
}
} // namespace

fs::path Diario::archivoDelUsuario() {
    return plataforma::carpetaEstado() / "Brimharrow Lanzador" / "brimharrow.log";
}

Diario::Diario(fs::path archivo, std::uintmax_t limite, bool aTerminal)
    : archivo_(std::move(archivo)), limite_(limite), aTerminal_(aTerminal) {}

void Diario::anotar(std::string_view texto) {
    const std::string l = linea(texto);
    std::lock_guard bloqueo(candado_);
    if (aTerminal_) escribirTodo(STDERR_FILENO, l);
    std::error_code ec;
    fs::create_directories(archivo_.parent_path(), ec);
    // Never through a link, never blocking on something that is not a file, private to the user.
    int fd =
        ::open(archivo_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        return;
    }
    if (static_cast<std::uintmax_t>(s.st_size) + l.size() > limite_ && s.st_size > 0) {
        // Full: the file becomes the previous one, and this line starts a new file.
        ::close(fd);
        fs::path anterior = archivo_;
        anterior += ".1";
        fs::rename(archivo_, anterior, ec);
        fd = ::open(archivo_.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) return;
    }
    escribirTodo(fd, l);
    ::close(fd);
}

} // namespace brimharrow
