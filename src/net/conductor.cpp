#include "net/conductor.hpp"

#include "net/mando.hpp"

#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brimharrow {

namespace {
constexpr long kConexionesPorHost = 8;
// Idle connections kept open. libcurl's default (4 per added handle) would close most of them as soon
// as a burst of parallel downloads is over.
constexpr long kConexionesGuardadas = 16;
constexpr int kEsperaOciosa = 1000; // ms
// Held data raises no socket event, so only this timeout brings the next ronda. A block due for
// the disk after 100 ms is thus handed over by about 150 ms if the queue has room.
constexpr int kEsperaConDatos = 50; // ms, while some download holds bytes back

std::once_flag inicioCurl;

// Easy handles outlive their transfers, reset between them: curl_easy_init and the buffers a handle
// makes on its first transfer cost dozens of allocations, as much as the rest of a small file's
// download. A handle is handed out only once its transfer has left the multi handle (its owner is
// destroyed after that), with every option back at its default.
class Manijas {
  public:
    CURL* tomar() {
        {
            std::lock_guard l(candado_);
            if (!libres_.empty()) {
                CURL* e = libres_.back();
                libres_.pop_back();
                return e;
            }
        }
        return curl_easy_init();
    }
    void devolver(CURL* e) {
        if (!e) return;
        curl_easy_reset(e);
        {
            std::lock_guard l(candado_);
            if (libres_.size() < kGuardadas) {
                libres_.push_back(e);
                return;
            }
        }
        curl_easy_cleanup(e);
    }

  private:
    // As many as the connections of a client may carry at once, and some.
    static constexpr std::size_t kGuardadas = 16;
    std::mutex candado_;
    std::vector<CURL*> libres_;
};

Manijas& manijas() {
    static Manijas* m = new Manijas; // never destroyed: transfers may end during static destruction
    return *m;
}
} // namespace

// The wakeup stays inside the lock: the destructor sets `cerrado` under it before freeing the
// multi handle, so `multi` is still alive here.
void Buzon::pedirRevision() {
    std::lock_guard l(candado);
    if (cerrado) return;
    revisar = true;
    curl_multi_wakeup(multi);
}

// No flag is needed, since each pass of bucle calls ronda on the active transfers. A wakeup sent
// before the poll begins is not lost: the next poll returns at once.
void Buzon::despertar() {
    std::lock_guard l(candado);
    if (!cerrado) curl_multi_wakeup(multi);
}

Transferencia::Transferencia(std::weak_ptr<Buzon> buzon)
    : easy_(manijas().tomar()), buzon_(std::move(buzon)), hecho_(promesa_.get_future().share()) {
    if (!easy_) throw std::bad_alloc();
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
}

Transferencia::~Transferencia() {
    manijas().devolver(easy_);
}

void Transferencia::cancelar() {
    pedida_.store(true, std::memory_order_release);
    if (auto b = buzon_.lock()) b->pedirRevision();
}

bool Transferencia::retenida() const {
    return grupo_ && grupo_->retenido();
}

void Transferencia::despertar() {
    if (auto b = buzon_.lock()) b->despertar();
}

long Transferencia::estado() const {
    long codigo = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &codigo);
    return codigo;
}

std::string Transferencia::descripcion() const {
    return error_[0] ? std::string(error_) : std::string(curl_easy_strerror(resultado_));
}

Fallo Transferencia::fallo() const {
    // Answered, then silent for the idle limit: the server stopped sending.
    if (resultado_ == CURLE_OPERATION_TIMEDOUT && estado() > 0) return Fallo::parado(descripcion());
    switch (resultado_) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    // A handshake that breaks off (a connection accepted and closed at once: a relay, a captive portal,
    // a server restarting) is a lost connection too. A certificate other than the pinned one is not:
    // that is CURLE_PEER_FAILED_VERIFICATION.
    case CURLE_SSL_CONNECT_ERROR:
        return Fallo::sinConexion(descripcion());
    default:
        return Fallo::red(descripcion());
    }
}

bool Transferencia::perdidaEnConexionReusada() const {
    // A connection that was never made also counts as zero new ones, so it is ruled out before the
    // count is read.
    if (cancelada_ || resultado_ == CURLE_COULDNT_CONNECT || !fallo().sinConexion()) return false;
    long nuevas = -1;
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &nuevas);
    return nuevas == 0;
}

void Transferencia::terminar(CURLcode resultado, bool cancelada) {
    resultado_ = resultado;
    cancelada_ = cancelada;
    // Released first: an owner that waits for what alTerminar hands over finds esperar() already
    // done instead of being woken a second time for it.
    promesa_.set_value();
    alTerminar();
}

Conductor::Conductor(std::string huella) : huella_(std::move(huella)) {
    std::call_once(inicioCurl, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    share_ = curl_share_init();
    if (!multi_ || !share_) {
        // The destructor does not run when the constructor throws, so whichever handle was created
        // is freed here; libcurl's cleanup calls tolerate a null one.
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        throw std::runtime_error("libcurl no pudo iniciarse");
    }
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kConexionesPorHost);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kConexionesGuardadas);
    // Only the driving thread touches the share handle (handles join it when they are added and
    // leave it when they end), so it needs no lock callbacks.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    buzon_ = std::make_shared<Buzon>();
    buzon_->multi = multi_;
    hilo_ = std::thread([this] { bucle(); });
}

Conductor::~Conductor() {
    {
        std::lock_guard l(buzon_->candado);
        buzon_->cerrado = true;
    }
    curl_multi_wakeup(multi_);
    // Before it returns, bucle takes the active handles out of the multi handle and detaches them
    // from the share, so both can be freed after the join, not before.
    hilo_.join();
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
}

void Conductor::ejecutar(std::shared_ptr<Transferencia> t) {
    {
        std::lock_guard l(buzon_->candado);
        if (!buzon_->cerrado) {
            buzon_->nuevas.push_back(std::move(t));
            curl_multi_wakeup(multi_);
            return;
        }
    }
    // Outside the lock, because alTerminar is a virtual hook and one that called despertar() would
    // lock the same mutex again.
    t->terminar(CURLE_OK, true);
}

void Conductor::bucle() {
    std::unordered_map<CURL*, std::shared_ptr<Transferencia>> activas;
    std::vector<std::shared_ptr<Transferencia>> nuevas;

    // Takes a transfer out of the multi handle and ends it; returns the next entry.
    auto quitar = [&](auto it, CURLcode resultado, bool cancelada) {
        std::shared_ptr<Transferencia> t = std::move(it->second);
        auto siguiente = activas.erase(it);
        // Removal comes before terminar: once the owner is released it may reuse or destroy the
        // easy handle, which must not still belong to the multi handle.
        curl_multi_remove_handle(multi_, t->easy());
        curl_easy_setopt(t->easy(), CURLOPT_SHARE, nullptr);
        t->terminar(resultado, cancelada);
        return siguiente;
    };

    for (;;) {
        bool revisar = false;
        bool cerrado = false;
        {
            std::lock_guard l(buzon_->candado);
            nuevas.swap(buzon_->nuevas);
            revisar = std::exchange(buzon_->revisar, false);
            cerrado = buzon_->cerrado;
        }
        if (cerrado) break;

        for (auto& t : nuevas) {
            if (t->cancelacionPedida()) {
                t->terminar(CURLE_OK, true);
                continue;
            }
            curl_easy_setopt(t->easy(), CURLOPT_SHARE, share_);
            if (curl_multi_add_handle(multi_, t->easy()) != CURLM_OK) {
                curl_easy_setopt(t->easy(), CURLOPT_SHARE, nullptr);
                t->terminar(CURLE_FAILED_INIT, false);
                continue;
            }
            CURL* easy = t->easy();
            activas.emplace(easy, std::move(t));
        }
        nuevas.clear();

        // A cancel that arrives after this point sets `revisar` again and its wakeup cuts the poll
        // short, so it is handled on the next pass.
        if (revisar)
            for (auto it = activas.begin(); it != activas.end();)
                it = it->second->cancelacionPedida() ? quitar(it, CURLE_OK, true) : std::next(it);

        int corriendo = 0;
        curl_multi_perform(multi_, &corriendo);
        int quedan = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &quedan)) {
            if (m->msg != CURLMSG_DONE) continue;
            CURL* easy = m->easy_handle;
            CURLcode resultado = m->data.result; // m dies with the handle's removal
            if (auto it = activas.find(easy); it != activas.end()) quitar(it, resultado, false);
        }

        bool retenidos = false;
        auto ahora = std::chrono::steady_clock::now();
        for (auto it = activas.begin(); it != activas.end();) {
            if (it->second->fallida()) {
                it = quitar(it, CURLE_WRITE_ERROR, false);
                continue;
            }
            // `|=` rather than `||`, which would skip ronda for the transfers after the first that
            // holds data.
            retenidos |= it->second->ronda(ahora);
            ++it;
        }
        curl_multi_poll(multi_, nullptr, 0, retenidos ? kEsperaConDatos : kEsperaOciosa, nullptr);
    }

    // Closing: nothing more can arrive (ejecutar sees `cerrado`); end everything as cancelled.
    {
        std::lock_guard l(buzon_->candado);
        for (auto& t : buzon_->nuevas)
            nuevas.push_back(std::move(t));
        buzon_->nuevas.clear();
    }
    // These never entered the multi handle, so terminar is enough; the active ones need quitar to
    // be removed first.
    for (auto& t : nuevas)
        t->terminar(CURLE_OK, true);
    while (!activas.empty())
        quitar(activas.begin(), CURLE_OK, true);
}

} // namespace brimharrow
