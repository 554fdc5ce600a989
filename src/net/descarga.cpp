#include "net/descarga.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "installer/fallo.hpp"
#include "net/red.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow {

namespace {
// Bytes gathered before one write(): TLS hands over at most 16 KiB at a time, and a write per
// record would cost a system call per 16 KiB.
constexpr std::size_t kBuffer = 512 * 1024;
// A slow download still reports progress and reaches the disk this often.
constexpr auto kRetencionMaxima = 100ms;

// Write buffers outlive their downloads. A fresh block per file costs page faults on every file (and
// glibc hands freed blocks back to the kernel at once), which for a release of many small files
// came to as much memory traffic as the files themselves.
class Reserva {
  public:
    std::unique_ptr<char[]> tomar() {
        {
            std::lock_guard l(candado_);
            if (!libres_.empty()) {
                auto b = std::move(libres_.back());
                libres_.pop_back();
                return b;
            }
        }
        return std::make_unique_for_overwrite<char[]>(kBuffer);
    }
    void devolver(std::unique_ptr<char[]> b) {
        std::lock_guard l(candado_);
        if (b && libres_.size() < kGuardados) libres_.push_back(std::move(b));
    }

  private:
    static constexpr std::size_t kGuardados = 8; // one per connection a Red may open
    std::mutex candado_;
    std::vector<std::unique_ptr<char[]>> libres_;
};

Reserva& reserva() {
    static Reserva* r = new Reserva; // never destroyed: downloads may end during static destruction
    return *r;
}

std::string textoDisco(const fs::path& ruta, int error) {
    return ruta.string() + ": " + descripcionError(error);
}

// Opens a new file with a short random name beside `destino` (short, so that a destination whose
// name is near the length limit still gets one). Unlike mkstemp the file gets the usual permissions
// (0666 less the umask), which the finished file keeps.
int crearTemporal(const fs::path& destino, fs::path& ruta) {
    thread_local std::mt19937_64 azar{std::random_device{}()};
    fs::path carpeta = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
    for (int intento = 0; intento < 100; ++intento) {
        char nombre[32];
        std::snprintf(nombre, sizeof nombre, "%s%016llx", prefijoTemporal, static_cast<unsigned long long>(azar()));
        ruta = carpeta / nombre;
        int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

Descarga::Descarga(std::weak_ptr<Buzon> buzon, fs::path destino, std::function<void(std::int64_t)> avance)
    : Transferencia(std::move(buzon)), destino_(std::move(destino)), avance_(std::move(avance)) {
    fd_ = crearTemporal(destino_, temporal_);
    if (fd_ < 0) {
        int error = errno;
        temporal_.clear();
        throw Fallo::disco(textoDisco(destino_, error));
    }
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Descarga::alRecibir);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_BUFFERSIZE, static_cast<long>(kBuffer));
}

Descarga::~Descarga() {
    descartar();
}

void Descarga::descartar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporal_.empty()) ::unlink(temporal_.c_str());
    temporal_.clear();
}

std::size_t Descarga::alRecibir(char* datos, std::size_t, std::size_t n, void* yo) {
    return static_cast<Descarga*>(yo)->recibir(datos, n);
}

std::size_t Descarga::recibir(const char* datos, std::size_t n) {
    if (cuerpo_ == Cuerpo::porVer) cuerpo_ = estado() == 200 ? Cuerpo::propio : Cuerpo::ajeno;
    // The body of an error answer is read and dropped, so that the connection stays reusable.
    if (cuerpo_ == Cuerpo::ajeno) return n;
    if (errorDisco_ || errorAvance_) return 0;
    if (lleno_ + n > kBuffer && !volcar()) return 0;
    if (n >= kBuffer) return escribir(datos, n) ? n : 0;
    if (!buffer_) buffer_ = reserva().tomar();
    if (lleno_ == 0) desde_ = std::chrono::steady_clock::now();
    std::memcpy(buffer_.get() + lleno_, datos, n);
    lleno_ += n;
    return n;
}

// Writes the bytes, then reports them. False (and the reason kept) when either fails.
bool Descarga::escribir(const char* datos, std::size_t n) {
    for (std::size_t hecho = 0; hecho < n;) {
        ssize_t w = ::write(fd_, datos + hecho, n - hecho);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            errorDisco_ = w < 0 ? errno : ENOSPC;
            return false;
        }
        hecho += static_cast<std::size_t>(w);
    }
    if (avance_) {
        try {
            avance_(static_cast<std::int64_t>(n));
        } catch (...) {
            errorAvance_ = std::current_exception();
            return false;
        }
    }
    return true;
}

bool Descarga::volcar() {
    std::size_t n = std::exchange(lleno_, 0);
    return n == 0 || escribir(buffer_.get(), n);
}

bool Descarga::ronda(std::chrono::steady_clock::time_point ahora) {
    if (lleno_ == 0) return false;
    // A failure here aborts the transfer at its next write callback, or is found by concluir().
    if (ahora - desde_ >= kRetencionMaxima && !errorDisco_ && !errorAvance_) volcar();
    return lleno_ > 0;
}

void Descarga::alTerminar() {
    if (!cancelada() && resultado() == CURLE_OK && !errorDisco_ && !errorAvance_) volcar();
    reserva().devolver(std::move(buffer_));
}

void Descarga::concluir() {
    try {
        if (cancelada()) throw Cancelado();
        if (errorAvance_) std::rethrow_exception(errorAvance_);
        if (errorDisco_) throw Fallo::disco(textoDisco(destino_, errorDisco_));
        if (resultado() != CURLE_OK) throw Fallo::red(descripcion());
        if (long e = estado(); e != 200) throw Fallo::red("estado " + std::to_string(e));
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) throw Fallo::disco(textoDisco(destino_, errno));
        // rename() replaces a file in one step; a folder in the way must go first.
        if (::rename(temporal_.c_str(), destino_.c_str()) != 0) {
            std::error_code ec;
            fs::remove(destino_, ec);
            if (::rename(temporal_.c_str(), destino_.c_str()) != 0)
                throw Fallo::disco(textoDisco(destino_, errno));
        }
        temporal_.clear();
    } catch (...) {
        descartar();
        throw;
    }
}

} // namespace brimharrow
