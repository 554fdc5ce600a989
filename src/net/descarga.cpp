#include "net/descarga.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "fallos/fallo.hpp"
#include "net/servidor.hpp"
#include "platform/archivos.hpp"
#include "platform/notas.hpp"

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
    BuferAlineado tomar() {
        {
            std::lock_guard l(candado_);
            if (!libres_.empty()) {
                auto b = std::move(libres_.back());
                libres_.pop_back();
                return b;
            }
        }
        return buferAlineado(kBloque);
    }
    void devolver(BuferAlineado b) {
        std::lock_guard l(candado_);
        if (b && libres_.size() < kGuardados) libres_.push_back(std::move(b));
    }

  private:
    // Enough for eight connections with their blocks in flight.
    static constexpr std::size_t kGuardados = 8 * (kPendientesMaximos + 2);
    std::mutex candado_;
    std::vector<BuferAlineado> libres_;
};

Reserva& reserva() {
    static Reserva* r = new Reserva; // never destroyed: downloads may end during static destruction
    return *r;
}

std::string textoDisco(const fs::path& ruta, int error) {
    return ruta.string() + ": " + descripcionError(error);
}

// The partial file, opened for reading and writing, created when missing (`creada` then; `st` is
// what it holds). Only a regular file of its own: a final link is never followed, and a FIFO put there
// cannot block the open.
int abrirParaEscribir(const Parte& parte, struct stat& st, bool& creada) {
    const fs::path& ruta = parte.ruta;
    // A new file is made in one step, and being new it can be nothing but a regular file of ours: it
    // needs no O_NONBLOCK. One that is already there (a link too) is opened as abrirParte opens it.
    constexpr int nueva = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const std::string nombre = parte.carpeta == AT_FDCWD ? ruta.string() : ruta.filename().string();
    int fd = ::openat(parte.carpeta, nombre.c_str(), nueva, 0666);
    creada = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = abrirParte(parte, O_RDWR | O_CREAT);
    if (fd < 0) throw Fallo::disco(textoDisco(ruta, errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        throw Fallo::disco(ruta.string() + ": " +
                           (error ? descripcionError(error) : "no es un archivo normal"));
    }
    // Writes may block like any file's; only the open had to be safe.
    if (!creada) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The first value of an answer header, or none.
std::optional<std::string> cabecera(CURL* e, const char* nombre) {
    curl_header* h = nullptr;
    if (curl_easy_header(e, nombre, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return std::nullopt;
    return std::string(h->value);
}

} // namespace

int abrirParte(const Parte& parte, int banderas) {
    banderas |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (parte.carpeta == AT_FDCWD) return ::open(parte.ruta.c_str(), banderas, 0666);
    return ::openat(parte.carpeta, parte.ruta.filename().c_str(), banderas, 0666);
}

std::int64_t bytesConservados(const Parte& parte) {
    const int fd = abrirParte(parte, O_RDONLY);
    if (fd < 0) return 0;
    struct stat st {};
    std::int64_t r = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= parte.tamano &&
        plataforma::notaDe(fd) == parte.contenido)
        r = st.st_size;
    ::close(fd);
    return r;
}

// Files from this size on start their flush to disk as soon as they are complete.
constexpr std::int64_t volcadoTemprano = 1 << 20;

void terminarParte(const Parte& parte) {
    const int fd = abrirParte(parte, O_RDONLY);
    if (fd < 0) return;
    plataforma::borrarNota(fd);
    plataforma::empezarVolcado(fd);
    ::close(fd);
}

Descarga::Descarga(std::weak_ptr<Buzon> buzon, Parte parte,
                   std::function<void(std::int64_t, std::int64_t)> avance, Caudal* caudal)
    : Transferencia(std::move(buzon)), parte_(std::move(parte)), avance_(std::move(avance)), caudal_(caudal) {
    sha_ = EVP_MD_CTX_new();
    if (!sha_ || EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(sha_);
        throw Fallo::otro("sha256 no disponible");
    }
    struct stat st {};
    bool creada = false;
    try {
        fd_ = abrirParaEscribir(parte_, st, creada);
    } catch (...) {
        EVP_MD_CTX_free(sha_);
        throw;
    }
    if (st.st_size > 0 && st.st_size <= parte_.tamano && plataforma::notaDe(fd_) == parte_.contenido) {
        desde_ = st.st_size;
        anotada_ = true;
        hashearConservado();
    }
    if (desde_ == 0 && creada) {
        // A new file has no note yet: it gets one before the first write that leaves it partial.
        // One that arrives whole in one write never needs it.
        porAnotar_ = true;
    } else if (desde_ == 0) {
        // Anything else it held is not this content: it starts again, recorded for what it will hold.
        // Without notes (a file system that keeps none) it is simply never continued.
        if (st.st_size != 0 && ::ftruncate(fd_, 0) != 0) {
            const int error = errno;
            ::close(fd_);
            EVP_MD_CTX_free(sha_);
            throw Fallo::disco(textoDisco(parte_.ruta, error));
        }
        plataforma::anotar(fd_, parte_.contenido);
        anotada_ = true;
    }
    posicion_ = conservados_ = desde_;
    hasta_ = parte_.tamano;
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Descarga::alRecibir);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_BUFFERSIZE, static_cast<long>(64 * 1024));
    if (desde_ > 0 && desde_ < parte_.tamano)
        curl_easy_setopt(easy(), CURLOPT_RANGE, (std::to_string(desde_) + "-").c_str());
}

Descarga::Descarga(std::weak_ptr<Buzon> buzon, Parte parte, Tramo tramo,
                   std::function<void(std::int64_t, std::int64_t)> avance, Caudal* caudal)
    : Transferencia(std::move(buzon)), parte_(std::move(parte)), avance_(std::move(avance)), caudal_(caudal) {
    if (tramo.desde < 0 || tramo.hasta <= tramo.desde || tramo.hasta > parte_.tamano)
        throw Fallo::otro("tramo fuera del contenido en " + parte_.nombre);
    struct stat st {};
    bool creada = false;
    fd_ = abrirParaEscribir(parte_, st, creada);
    esTramo_ = true;
    desde_ = posicion_ = tramo.desde;
    hasta_ = tramo.hasta;
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Descarga::alRecibir);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_BUFFERSIZE, static_cast<long>(64 * 1024));
    curl_easy_setopt(easy(), CURLOPT_RANGE,
                     (std::to_string(tramo.desde) + "-" + std::to_string(tramo.hasta - 1)).c_str());
}

// What the file keeps goes into the digest first, read from disk. A prefix that cannot be read is not
// kept.
void Descarga::hashearConservado() {
    constexpr std::size_t trozo = 1u << 20;
    const BuferAlineado buffer = buferAlineado(trozo);
    for (std::int64_t leido = 0; leido < desde_;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(trozo, desde_ - leido));
        const ssize_t r = ::pread(fd_, buffer.get(), n, leido);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            desde_ = 0;
            EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr);
            return;
        }
        EVP_DigestUpdate(sha_, buffer.get(), static_cast<std::size_t>(r));
        leido += r;
    }
}

Descarga::~Descarga() {
    if (fd_ >= 0) ::close(fd_);
    EVP_MD_CTX_free(sha_);
    reserva().devolver(std::move(actual_.datos));
    for (auto& b : llenos_)
        reserva().devolver(std::move(b.datos));
}

std::size_t Descarga::alRecibir(char* datos, std::size_t, std::size_t n, void* yo) {
    return static_cast<Descarga*>(yo)->recibir(datos, n);
}

// Driving thread: a 206 must carry exactly the range asked for, up to the content's last byte; a 200
// to a range request starts the file again; a length that is not the content's is not the content.
bool Descarga::respuestaValida() {
    const long e = estado();
    curl_off_t largo = -1;
    curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
    if (e == 206) {
        if (desde_ == 0 && !esTramo_) return false; // nothing was asked for in parts
        const std::string esperado = "bytes " + std::to_string(desde_) + "-" + std::to_string(hasta_ - 1) +
                                     "/" + std::to_string(parte_.tamano);
        if (cabecera(easy(), "Content-Range") != esperado) return false;
        return largo < 0 || largo == hasta_ - desde_;
    }
    // A stretch lives among others: the whole content in its place would not do.
    if (esTramo_) return false;
    if (desde_ > 0) reiniciar_.store(true, std::memory_order_release);
    return largo < 0 || largo == parte_.tamano;
}

// Driving thread.
std::size_t Descarga::recibir(const char* datos, std::size_t n) {
    if (cuerpo_ == Cuerpo::porVer) {
        const long e = estado();
        if (e != 200 && e != 206) {
            cuerpo_ = Cuerpo::ajeno;
        } else if (!respuestaValida()) {
            respuestaAjena_.store(true, std::memory_order_release);
            return 0; // ends the transfer: not a byte of it is written
        } else {
            cuerpo_ = Cuerpo::propio;
        }
    }
    // The body of an error answer is read and dropped, so that the connection stays reusable.
    if (cuerpo_ == Cuerpo::ajeno) return n;
    if (abortar_.load(std::memory_order_acquire) || n > kBloque) return 0;
    if (retenida()) {
        // Held: libcurl keeps the chunk and offers it again once ronda() lets the transfer go on.
        frenada_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const auto ahora = std::chrono::steady_clock::now();
    if (caudal_ && !caudal_->tomar(n, ahora)) {
        // libcurl keeps the chunk and offers it again once ronda() resumes the transfer.
        frenada_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (actual_.n + n > kBloque) {
        if (colaLlena()) {
            pausada_.store(true, std::memory_order_release);
            return CURL_WRITEFUNC_PAUSE;
        }
        entregar();
    }
    if (!actual_.datos) actual_.datos = reserva().tomar();
    if (actual_.n == 0) primerByte_ = ahora;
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
    if (retenida()) {
        // Held: nothing more is read; what is gathered still reaches the disk.
        if (!frenada_) {
            frenada_ = true;
            curl_easy_pause(easy(), CURLPAUSE_RECV);
        }
        if (actual_.n > 0 && !colaLlena()) entregar();
        return false;
    }
    if (frenada_ && (!caudal_ || caudal_->hayFichas(ahora))) {
        frenada_ = false;
        // May call recibir() at once with the chunk it kept, which may pause it again.
        curl_easy_pause(easy(), CURLPAUSE_CONT);
    }
    if (pausada_.load(std::memory_order_acquire) && !colaLlena() && !frenada_) {
        pausada_.store(false, std::memory_order_release);
        curl_easy_pause(easy(), CURLPAUSE_CONT);
    }
    if (actual_.n > 0 && ahora - primerByte_ >= kRetencionMaxima && !colaLlena()) entregar();
    return actual_.n > 0 || frenada_ || pausada_.load(std::memory_order_acquire);
}

// Driving thread, once: whatever arrived of a complete answer goes to the writer, then it is told
// that nothing more will come.
void Descarga::alTerminar() {
    {
        std::lock_guard l(candado_);
        // What arrived is the content asked for whatever ended the transfer: it is kept for the next.
        if (cuerpo_ == Cuerpo::propio && actual_.n > 0) {
            llenos_.push_back(std::move(actual_));
            actual_ = {};
        }
        fin_ = true;
    }
    // One wake for the last block and the end together (a small file's only block comes here).
    hay_.notify_one();
}

// Writer: the block goes into the hash and at the end of the file, and is reported.
void Descarga::escribir(Bloque& b) {
    if (!empezado_) {
        empezado_ = true;
        if (reiniciar_.load(std::memory_order_acquire)) {
            // The server sent the whole content instead of the rest: what was kept goes.
            if (::ftruncate(fd_, 0) != 0) {
                errorDisco_ = errno;
                abortar_.store(true, std::memory_order_release);
                return;
            }
            posicion_ = conservados_ = 0;
            EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr);
        }
    }
    if (posicion_ + static_cast<std::int64_t>(b.n) > hasta_) {
        // Wrong whatever follows: stopped before the file grows past the content, or an endless body
        // fills the disk.
        excedido_ = true;
        abortar_.store(true, std::memory_order_release);
        return;
    }
    if (porAnotar_) {
        porAnotar_ = false;
        // Recorded before its first bytes whenever they do not make it whole: a partial file on disk
        // always says what it is part of, so a later run can continue it.
        if (posicion_ + static_cast<std::int64_t>(b.n) < parte_.tamano) {
            plataforma::anotar(fd_, parte_.contenido);
            anotada_ = true;
        }
    }
    // Hashed as it goes to the file, from the same bytes: the file written from them is what the
    // digest covers, without reading it back (one copy of every byte less).
    const char* datos = b.datos.get();
    if (sha_) EVP_DigestUpdate(sha_, datos, b.n);
    for (std::size_t hecho = 0; hecho < b.n;) {
        ssize_t w = ::pwrite(fd_, datos + hecho, b.n - hecho, posicion_ + static_cast<off_t>(hecho));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            errorDisco_ = w < 0 ? errno : ENOSPC;
            abortar_.store(true, std::memory_order_release);
            return;
        }
        hecho += static_cast<std::size_t>(w);
    }
    posicion_ += static_cast<std::int64_t>(b.n);
    if (avance_) {
        try {
            avance_(static_cast<std::int64_t>(b.n), posicion_);
        } catch (...) {
            errorAvance_ = std::current_exception();
            abortar_.store(true, std::memory_order_release);
        }
    }
}

void Descarga::escribirHastaElFin() {
    for (;;) {
        Bloque b;
        {
            std::unique_lock l(candado_);
            hay_.wait(l, [this] { return !llenos_.empty() || fin_; });
            if (llenos_.empty()) break;
            b = std::move(llenos_.front());
            llenos_.pop_front();
        }
        // A paused transfer waits for room in the queue: there is some now.
        if (pausada_.load(std::memory_order_acquire)) despertar();
        // Also what arrived before a cancel or a lost connection: the next attempt continues from it.
        if (!abortar_.load(std::memory_order_acquire)) {
            escribir(b);
            if (abortar_.load(std::memory_order_acquire)) despertar(); // the driving thread ends it
        }
        reserva().devolver(std::move(b.datos));
    }
    esperar();
}

bool Descarga::conexionVieja() const {
    return cuerpo_ == Cuerpo::porVer && perdidaEnConexionReusada();
}

ParteBajada Descarga::concluir() {
    if (cancelada()) throw Cancelado();
    if (errorAvance_) std::rethrow_exception(errorAvance_);
    if (errorDisco_) throw Fallo::disco(textoDisco(parte_.ruta, errorDisco_));
    if (excedido_) throw Fallo::red("más de " + std::to_string(parte_.tamano) + " bytes en " + parte_.nombre);
    if (respuestaAjena_.load(std::memory_order_acquire))
        throw Fallo::red("respuesta de otro tamaño o rango en " + parte_.nombre);
    if (desde_ < hasta_) {
        if (resultado() != CURLE_OK) throw fallo();
        const long e = estado();
        if (e != 200 && e != 206) {
            std::string texto = "estado " + std::to_string(e);
            throw estadoPasajero(e) ? Fallo::sinConexion(std::move(texto)) : Fallo::red(std::move(texto));
        }
    }
    if (posicion_ != hasta_)
        throw Fallo::red("faltan " + std::to_string(hasta_ - posicion_) + " bytes en " + parte_.nombre);
    if (esTramo_) return {};
    // The digest covers exactly the file: every byte it holds was written once, in order.
    struct stat s {};
    if (::fstat(fd_, &s) != 0) throw std::system_error(errno, std::generic_category(), parte_.ruta.string());
    if (s.st_size != posicion_) throw std::system_error(EIO, std::generic_category(), parte_.ruta.string());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    EVP_DigestFinal_ex(sha_, md, &largo);
    ParteBajada bajada{hex(md, largo), conservados_, false, s};
    if (parte_.terminarVerificada && bajada.huella == parte_.contenido) {
        // Complete and verified: what it records is no longer needed, and the data of a large file
        // starts on its way to the disk, through the descriptor already open, so the flush before the
        // run vouches for its files finds little left. A small file's few pages wait for that flush:
        // one disk request per small file cost more than the whole flush of many of them at once.
        if (anotada_) plataforma::borrarNota(fd_);
        if (parte_.tamano >= volcadoTemprano) plataforma::empezarVolcado(fd_);
        bajada.terminada = true;
    }
    return bajada;
}

} // namespace brimharrow
