#include "net/descarga.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "net/red.hpp"
#include "net/servidor.hpp"
#include "registros/fallo.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow {

namespace {
// Bytes gathered before one write(): TLS hands over at most 16 KiB at a time, and a write per
// record would cost a system call per 16 KiB. libcurl is asked for chunks no larger than this.
constexpr std::size_t kBloque = 256 * 1024;
// Blocks handed over and not yet written before the download is paused: bounds the memory of a
// download whose disk is slower than its network.
constexpr std::size_t kPendientesMaximos = 4;
// A slow download still reports progress and reaches the disk this often.
constexpr auto kRetencionMaxima = 100ms;

// Blocks outlive their downloads. A fresh block per file costs page faults on every file (and glibc
// hands freed blocks back to the kernel at once), which for a release of many small files came to
// as much memory traffic as the files themselves.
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
        return std::make_unique_for_overwrite<char[]>(kBloque);
    }
    void devolver(std::unique_ptr<char[]> b) {
        std::lock_guard l(candado_);
        if (b && libres_.size() < kGuardados) libres_.push_back(std::move(b));
    }

  private:
    // Enough for eight connections with their blocks in flight.
    static constexpr std::size_t kGuardados = 8 * (kPendientesMaximos + 2);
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
// (0666 less the umask), which the finished file keeps. Read and write: a hash reads it back.
int crearTemporal(const fs::path& destino, fs::path& ruta) {
    thread_local std::mt19937_64 azar{std::random_device{}()};
    fs::path carpeta = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
    for (int intento = 0; intento < 100; ++intento) {
        char nombre[32];
        std::snprintf(nombre, sizeof nombre, "%s%016llx", prefijoTemporal,
                      static_cast<unsigned long long>(azar()));
        ruta = carpeta / nombre;
        int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

Descarga::Descarga(std::weak_ptr<Buzon> buzon, fs::path destino, std::function<void(std::int64_t)> avance,
                   bool hashear)
    : Transferencia(std::move(buzon)), destino_(std::move(destino)), avance_(std::move(avance)) {
    if (hashear) {
        sha_ = EVP_MD_CTX_new();
        if (!sha_ || EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(sha_);
            throw Fallo::otro("sha256 no disponible");
        }
    }
    fd_ = crearTemporal(destino_, temporal_);
    if (fd_ < 0) {
        int error = errno;
        temporal_.clear();
        EVP_MD_CTX_free(sha_);
        throw Fallo::disco(textoDisco(destino_, error));
    }
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Descarga::alRecibir);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_BUFFERSIZE, static_cast<long>(64 * 1024));
}

Descarga::~Descarga() {
    descartar();
    EVP_MD_CTX_free(sha_);
    reserva().devolver(std::move(actual_.datos));
    for (auto& b : llenos_)
        reserva().devolver(std::move(b.datos));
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

// Driving thread.
std::size_t Descarga::recibir(const char* datos, std::size_t n) {
    if (cuerpo_ == Cuerpo::porVer) cuerpo_ = estado() == 200 ? Cuerpo::propio : Cuerpo::ajeno;
    // The body of an error answer is read and dropped, so that the connection stays reusable.
    if (cuerpo_ == Cuerpo::ajeno) return n;
    if (abortar_.load(std::memory_order_acquire) || n > kBloque) return 0;
    if (actual_.n + n > kBloque) {
        // libcurl keeps the chunk and offers it again once ronda() resumes the transfer.
        if (colaLlena()) {
            pausada_.store(true, std::memory_order_release);
            return CURL_WRITEFUNC_PAUSE;
        }
        entregar();
    }
    if (!actual_.datos) actual_.datos = reserva().tomar();
    if (actual_.n == 0) desde_ = std::chrono::steady_clock::now();
    std::memcpy(actual_.datos.get() + actual_.n, datos, n);
    actual_.n += n;
    return n;
}

bool Descarga::colaLlena() {
    std::lock_guard l(candado_);
    return llenos_.size() >= kPendientesMaximos;
}

// Driving thread: hands the current block to the writer.
void Descarga::entregar() {
    if (actual_.n == 0) return;
    {
        std::lock_guard l(candado_);
        llenos_.push_back(std::move(actual_));
    }
    hay_.notify_one();
    actual_ = {};
}

bool Descarga::ronda(std::chrono::steady_clock::time_point ahora) {
    if (pausada_.load(std::memory_order_acquire) && !colaLlena()) {
        pausada_.store(false, std::memory_order_release);
        // May call recibir() at once with the chunk it kept.
        curl_easy_pause(easy(), CURLPAUSE_CONT);
    }
    if (actual_.n > 0 && ahora - desde_ >= kRetencionMaxima && !colaLlena()) entregar();
    return actual_.n > 0 || pausada_.load(std::memory_order_acquire);
}

// Driving thread, once: whatever arrived of a complete answer goes to the writer, then it is told
// that nothing more will come.
void Descarga::alTerminar() {
    if (!cancelada() && resultado() == CURLE_OK && cuerpo_ != Cuerpo::ajeno) entregar();
    {
        std::lock_guard l(candado_);
        fin_ = true;
    }
    hay_.notify_one();
}

// Writer: write() the block at the end of the file, read it back into the hash, report it.
void Descarga::escribir(Bloque& b) {
    const char* datos = b.datos.get();
    for (std::size_t hecho = 0; hecho < b.n;) {
        ssize_t w = ::write(fd_, datos + hecho, b.n - hecho);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            errorDisco_ = w < 0 ? errno : ENOSPC;
            abortar_.store(true, std::memory_order_release);
            return;
        }
        hecho += static_cast<std::size_t>(w);
    }
    if (sha_) {
        // What is hashed is what the file holds, not what was meant to be written.
        for (std::size_t leido = 0; leido < b.n;) {
            ssize_t r =
                ::pread(fd_, b.datos.get() + leido, b.n - leido, escritos_ + static_cast<off_t>(leido));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                errorLectura_ = r < 0 ? errno : EIO;
                abortar_.store(true, std::memory_order_release);
                return;
            }
            leido += static_cast<std::size_t>(r);
        }
        EVP_DigestUpdate(sha_, b.datos.get(), b.n);
    }
    escritos_ += static_cast<std::int64_t>(b.n);
    if (avance_) {
        try {
            avance_(static_cast<std::int64_t>(b.n));
        } catch (...) {
            errorAvance_ = std::current_exception();
            abortar_.store(true, std::memory_order_release);
        }
    }
}

void Descarga::escribirHastaElFin() {
    for (;;) {
        Bloque b;
        bool inutil = false;
        {
            std::unique_lock l(candado_);
            hay_.wait(l, [this] { return !llenos_.empty() || fin_; });
            if (llenos_.empty()) break;
            b = std::move(llenos_.front());
            llenos_.pop_front();
            // Once the end is known (fin_ is set after the outcome), the rest of a cancelled or
            // failed transfer is not worth writing: its file is about to be removed.
            inutil = fin_ && (cancelada() || resultado() != CURLE_OK);
        }
        // A paused transfer waits for room in the queue: there is some now.
        if (pausada_.load(std::memory_order_acquire)) despertar();
        if (!inutil && !abortar_.load(std::memory_order_acquire)) {
            escribir(b);
            if (abortar_.load(std::memory_order_acquire)) despertar(); // the driving thread ends it
        }
        reserva().devolver(std::move(b.datos));
    }
    esperar();
}

std::string Descarga::concluir() {
    try {
        if (cancelada()) throw Cancelado();
        if (errorAvance_) std::rethrow_exception(errorAvance_);
        if (errorDisco_) throw Fallo::disco(textoDisco(destino_, errorDisco_));
        // Like a file that cannot be hashed afterwards: worth another attempt, not a disk failure.
        if (errorLectura_) throw std::system_error(errorLectura_, std::generic_category(), destino_.string());
        if (resultado() != CURLE_OK) throw Fallo::red(descripcion());
        if (long e = estado(); e != 200) throw Fallo::red("estado " + std::to_string(e));
        std::string huella;
        if (sha_) {
            // The digest covers exactly the file: every byte it holds was read back once, in order.
            struct stat s {};
            if (::fstat(fd_, &s) != 0)
                throw std::system_error(errno, std::generic_category(), destino_.string());
            if (s.st_size != escritos_)
                throw std::system_error(EIO, std::generic_category(), destino_.string());
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int largo = 0;
            EVP_DigestFinal_ex(sha_, md, &largo);
            huella = hex(md, largo);
        }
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
        return huella;
    } catch (...) {
        descartar();
        throw;
    }
}

} // namespace brimharrow
