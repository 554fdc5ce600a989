#include "net/recepcion.hpp"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "fallos/fallo.hpp"
#include "net/sumidero.hpp"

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

// The first value of an answer header, or none.
std::optional<std::string> cabecera(CURL* e, const char* nombre) {
    curl_header* h = nullptr;
    if (curl_easy_header(e, nombre, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return std::nullopt;
    return std::string(h->value);
}

} // namespace

Recepcion::Recepcion(std::weak_ptr<Buzon> buzon, const Peticion& p, Caudal* caudal)
    : Transferencia(std::move(buzon)), url_(p.url), nombre_(p.nombre), tamano_(p.tamano),
      desde_(p.rango ? p.rango->desde : 0),
      hasta_(p.rango && p.rango->hasta >= 0 ? p.rango->hasta : p.tamano), conRango_(p.rango.has_value()),
      rangoAbierto_(p.rango && p.rango->hasta < 0), espejo_(p.espejo), limite_(p.limite), avance_(p.avance),
      caudal_(p.tamano >= 0 ? caudal : nullptr), posicion_(desde_) {
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Recepcion::alRecibir);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_BUFFERSIZE, static_cast<long>(64 * 1024));
    if (conRango_)
        curl_easy_setopt(
            easy(), CURLOPT_RANGE,
            (std::to_string(desde_) + "-" + (rangoAbierto_ ? "" : std::to_string(hasta_ - 1))).c_str());
}

Recepcion::~Recepcion() {
    reserva().devolver(std::move(actual_.datos));
    for (auto& b : llenos_)
        reserva().devolver(std::move(b.datos));
}

std::size_t Recepcion::alRecibir(char* datos, std::size_t, std::size_t n, void* yo) {
    return static_cast<Recepcion*>(yo)->recibir(datos, n);
}

// Driving thread, for a content of known size: a 206 must carry exactly the range asked for, of the
// content's size; a 200 to a range request starts the content again (but from a mirror); a length
// that is not the one asked for is not the content.
bool Recepcion::respuestaValida() {
    const long e = estado();
    curl_off_t largo = -1;
    curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
    if (e == 206) {
        if (!conRango_) return false; // nothing was asked for in parts
        const std::string esperado = "bytes " + std::to_string(desde_) + "-" + std::to_string(hasta_ - 1) +
                                     "/" + std::to_string(tamano_);
        if (cabecera(easy(), "Content-Range") != esperado) return false;
        esperados_ = hasta_ - desde_;
        return largo < 0 || largo == esperados_;
    }
    // A mirror that ignores the range is not let start the content again: what the partial file
    // keeps stays for the next source.
    if (conRango_ && (!rangoAbierto_ || espejo_)) return false;
    if (conRango_) reiniciar_.store(true, std::memory_order_release);
    esperados_ = tamano_;
    return largo < 0 || largo == tamano_;
}

// Driving thread.
std::size_t Recepcion::recibir(const char* datos, std::size_t n) {
    if (cuerpo_ == Cuerpo::porVer) {
        const long e = estado();
        if (tamano_ < 0) {
            cuerpo_ = e == 200 ? Cuerpo::propio : Cuerpo::ajeno;
        } else if (e != 200 && e != 206) {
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
    // Wrong whatever follows: stopped before the sink gets more than was asked for, or an endless body
    // fills the disk or the memory.
    const auto tras = recibidos_ + static_cast<std::int64_t>(n);
    if (static_cast<std::uint64_t>(tras) > limite_) {
        sobreLimite_.store(true, std::memory_order_release);
        return 0;
    }
    if (esperados_ >= 0 && tras > esperados_) {
        excedido_.store(true, std::memory_order_release);
        return 0;
    }
    if (!actual_.datos) actual_.datos = reserva().tomar();
    if (actual_.n == 0) primerByte_ = ahora;
    std::memcpy(actual_.datos.get() + actual_.n, datos, n);
    actual_.n += n;
    recibidos_ = tras;
    return n;
}

bool Recepcion::colaLlena() {
    std::lock_guard l(candado_);
    return llenos_.size() >= kPendientesMaximos;
}

// Driving thread: hands the current block to the writer.
void Recepcion::entregar() {
    if (actual_.n == 0) return;
    {
        std::lock_guard l(candado_);
        llenos_.push_back(std::move(actual_));
    }
    hay_.notify_one();
    actual_ = {};
}

bool Recepcion::ronda(std::chrono::steady_clock::time_point ahora) {
    if (retenida()) {
        // Held: nothing more is read; what is gathered still reaches the sink.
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

// Driving thread, once: whatever arrived of a right answer goes to the writer, then it is told that
// nothing more will come.
void Recepcion::alTerminar() {
    {
        std::lock_guard l(candado_);
        // What arrived is what was asked for whatever ended the transfer: it is kept for the next.
        if (cuerpo_ == Cuerpo::propio && actual_.n > 0) {
            llenos_.push_back(std::move(actual_));
            actual_ = {};
        }
        fin_ = true;
    }
    // One wake for the last block and the end together (a small file's only block comes here).
    hay_.notify_one();
}

// Writer: the block goes to the sink and is reported.
void Recepcion::escribir(Sumidero& sumidero, Bloque& b) {
    try {
        if (!empezado_) {
            empezado_ = true;
            // A server that sent the whole content instead of the rest: it starts at byte 0.
            if (reiniciar_.load(std::memory_order_acquire)) posicion_ = 0;
            sumidero.empezar(posicion_);
        }
        sumidero.escribir(b.datos.get(), b.n);
        posicion_ += static_cast<std::int64_t>(b.n);
        if (avance_) avance_(static_cast<std::int64_t>(b.n), posicion_);
    } catch (...) {
        error_ = std::current_exception();
        abortar_.store(true, std::memory_order_release);
    }
}

void Recepcion::escribirHastaElFin(Sumidero& sumidero) {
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
            escribir(sumidero, b);
            if (abortar_.load(std::memory_order_acquire)) despertar(); // the driving thread ends it
        }
        reserva().devolver(std::move(b.datos));
    }
    esperar();
}

bool Recepcion::conexionVieja() const {
    return cuerpo_ == Cuerpo::porVer && perdidaEnConexionReusada();
}

// Only a failure needs it: the URL is not parsed for every document.
std::string Recepcion::nombre() const {
    return nombre_.empty() ? nombreEnUrl(url_) : nombre_;
}

void Recepcion::concluir() const {
    if (cancelada()) throw Cancelado();
    if (error_) std::rethrow_exception(error_);
    if (sobreLimite_.load(std::memory_order_acquire))
        throw Fallo::red(nombre() + ": más de " + std::to_string(limite_) + " bytes");
    if (excedido_.load(std::memory_order_acquire))
        throw Fallo::ajena("más de " + std::to_string(tamano_) + " bytes en " + nombre());
    if (respuestaAjena_.load(std::memory_order_acquire))
        throw Fallo::ajena("respuesta de otro tamaño o rango en " + nombre());
    if (resultado() != CURLE_OK) throw fallo();
    const long e = estado();
    if (tamano_ < 0 ? e != 200 : e != 200 && e != 206) {
        std::string texto = (tamano_ < 0 ? nombre() + ": " : std::string("estado ")) + std::to_string(e);
        throw estadoPasajero(e) ? Fallo::sinConexion(std::move(texto)) : Fallo::red(std::move(texto));
    }
    if (tamano_ >= 0 && posicion_ != hasta_)
        throw Fallo::red("faltan " + std::to_string(hasta_ - posicion_) + " bytes en " + nombre());
}

} // namespace brimharrow
