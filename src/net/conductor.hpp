#pragma once
// The thread that drives one libcurl multi handle, and the requests it runs. Internal to Red.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fallos/fallo.hpp"
#include "net/proxies.hpp"

namespace brimharrow {

class Mando;
class Transferencia;

// What other threads hand to the driving thread; the one lock of a Red.
struct Buzon {
    std::mutex candado;
    std::vector<std::shared_ptr<Transferencia>> nuevas;
    bool revisar = false; // some transfer asked to be cancelled
    bool cerrado = false; // the thread is stopping; nothing more is accepted
    CURLM* multi = nullptr;

    // Any thread: wakes the driving thread to look for cancelled transfers. Does nothing once closed.
    void pedirRevision();
    // Any thread: wakes the driving thread for another round (see Transferencia::ronda).
    void despertar();
};

// One request: an easy handle configured by its owner, and the way it ends. The driving thread
// calls the virtual hooks; the owner waits with esperar() and then reads the outcome.
class Transferencia {
  public:
    explicit Transferencia(std::weak_ptr<Buzon> buzon);
    virtual ~Transferencia();
    Transferencia(const Transferencia&) = delete;
    Transferencia& operator=(const Transferencia&) = delete;

    CURL* easy() const { return easy_; }

    // Any thread, any time: the transfer ends as cancelled unless it has already ended.
    void cancelar();
    bool cancelacionPedida() const { return pedida_.load(std::memory_order_acquire); }
    // Before it is handed to the conductor: the group that holds it (see Mando). A held transfer
    // reads nothing more from its connection until released; only transfers that look at retenida()
    // in their hooks are held.
    void agrupar(const Mando* grupo) { grupo_ = grupo; }
    bool retenida() const;
    // Any thread: asks the driving thread for another round soon.
    void despertar();

    // Blocks until the transfer has ended; then the accessors below are stable.
    void esperar() const { hecho_.wait(); }
    CURLcode resultado() const { return resultado_; }
    bool cancelada() const { return cancelada_; }
    // The HTTP status of the response, 0 when there was none.
    long estado() const;
    // curl's description of a failed result.
    std::string descripcion() const;
    // The failure of a transfer that ended with a libcurl error: Fallo::sinConexion when waiting can
    // cure it (no route to the server, no answer, a lost or stale connection), Fallo::red otherwise
    // (a refused certificate above all).
    // Through a proxy: Fallo::proxy when the proxy is what failed (see falloDeProxy).
    Fallo fallo() const;
    // Before it is handed to the conductor: the proxy its connection goes through, for fallo().
    void porProxy(std::optional<Proxy> proxy) { proxy_ = std::move(proxy); }
    // Whether an HTTP status says the server is away for now (a gateway or proxy in front of it
    // answered for it): 502, 503, 504.
    static bool estadoPasajero(long estado) { return estado == 502 || estado == 503 || estado == 504; }
    // After the end: the connection was lost on a kept-alive connection reused for this request (no
    // new one was opened for it), which the server may have closed while it sat idle. The owner,
    // which knows whether any of the answer had come, may try once more at once on a new connection.
    bool perdidaEnConexionReusada() const;

    // Records the outcome, releases esperar(), then calls alTerminar (an owner that needs what
    // alTerminar does waits for that itself). Called exactly once, on the driving thread (or on the
    // caller's, for a transfer the closed conductor never took).
    void terminar(CURLcode resultado, bool cancelada);
    // Driving thread, after each round of transfers: a chance to flush buffered data. Returns true
    // while data is still held back.
    virtual bool ronda(std::chrono::steady_clock::time_point) { return false; }
    // Driving thread, each round: true once the transfer can no longer succeed (its data cannot be
    // stored); it is then ended at once with CURLE_WRITE_ERROR instead of waiting for more data.
    virtual bool fallida() const { return false; }

  private:
    virtual void alTerminar() {}

    CURL* easy_;
    char error_[CURL_ERROR_SIZE] = {};
    std::atomic<bool> pedida_{false};
    const Mando* grupo_ = nullptr;
    std::optional<Proxy> proxy_;
    const std::weak_ptr<Buzon> buzon_;
    std::promise<void> promesa_;
    std::shared_future<void> hecho_;
    CURLcode resultado_ = CURLE_OK;
    bool cancelada_ = false;
};

// Owns the multi handle, a share handle (DNS cache, TLS sessions) and the driving thread. The multi
// handle keeps the pool of open connections, so the requests of one Red reuse them.
class Conductor {
  public:
    explicit Conductor(std::string huella);
    // Stops the thread; transfers still in flight end as cancelled.
    ~Conductor();
    Conductor(const Conductor&) = delete;
    Conductor& operator=(const Conductor&) = delete;

    // The pin for every handle run here (see fijarPin); lives as long as the connections.
    const std::string* huella() const { return &huella_; }
    std::weak_ptr<Buzon> buzon() const { return buzon_; }

    // Any thread: queues the transfer and returns at once; its end comes through terminar().
    void ejecutar(std::shared_ptr<Transferencia> t);

  private:
    void bucle();

    const std::string huella_;
    CURLM* multi_;
    CURLSH* share_;
    std::shared_ptr<Buzon> buzon_;
    std::thread hilo_;
};

} // namespace brimharrow
