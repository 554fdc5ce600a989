#pragma once
// The transfer of one request of Red::pedir: its answer checked, its body received and handed to the
// caller's thread, which writes it into the sink.
//
// The driving thread only gathers the body into large blocks; the caller's thread, which would
// otherwise just wait, writes them (and hashes them on the way). That keeps the copy into the page
// cache off the one thread that receives every transfer of the client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "memoria/bufer_alineado.hpp"
#include "net/caudal.hpp"
#include "net/conductor.hpp"
#include "net/peticion.hpp"

namespace brimharrow {

class Sumidero;

class Recepcion final : public Transferencia {
  public:
    // `peticion` as the sink adjusted it. `caudal`, shared by the client's transfers, paces the body of
    // a content of known size. The owner configures the connection and hands it to the conductor.
    Recepcion(std::weak_ptr<Buzon> buzon, const Peticion& peticion, Caudal* caudal);
    ~Recepcion() override;

    // Caller's thread, once the transfer was handed to the conductor: writes the body into `sumidero`
    // as it arrives, calling the request's `avance` after each write, and returns when the transfer
    // has ended.
    void escribirHastaElFin(Sumidero& sumidero);

    // After the end: it failed on a kept-alive connection that had gone stale (the server closed it
    // while it was idle) before a byte of the body came. Worth trying again at once, on a new one.
    bool conexionVieja() const;

    // Caller's thread, after escribirHastaElFin(): returns when the request succeeded, or throws
    // Cancelado, what the sink or `avance` threw, Fallo::sinConexion (the server away, the connection
    // lost), Fallo::red (another status, a range or length other than asked for, a body shorter or
    // longer than asked for).
    void concluir() const;

    bool ronda(std::chrono::steady_clock::time_point ahora) override;
    bool fallida() const override { return abortar_.load(std::memory_order_acquire); }

  private:
    struct Bloque {
        BuferAlineado datos;
        std::size_t n = 0;
    };

    static std::size_t alRecibir(char* datos, std::size_t, std::size_t n, void* yo);
    std::size_t recibir(const char* datos, std::size_t n);
    // Driving thread, at the first bytes of the body: whether the answer is the content asked for.
    bool respuestaValida();
    void entregar();
    bool colaLlena();
    void escribir(Sumidero& sumidero, Bloque& b);
    void alTerminar() override;

    // How failures name what is fetched (see nombre()).
    std::string nombre() const;

    const std::string url_;
    const std::string nombre_;
    const std::int64_t tamano_; // the content's, or -1 for a document
    const std::int64_t desde_;  // the first byte asked for
    const std::int64_t hasta_;  // where the body must end: the content's size or the range's end
    const bool conRango_;       // a range was asked for
    const bool rangoAbierto_;   // running to the content's end: a 200 starts it again
    const bool espejo_;         // from a mirror: a 200 to a range is refused instead
    const std::size_t limite_;  // the body-size cap
    const std::function<void(std::int64_t, std::int64_t)> avance_;
    Caudal* const caudal_; // none for a document: never paced

    // Driving thread only.
    enum class Cuerpo { porVer, propio, ajeno } cuerpo_ = Cuerpo::porVer;
    std::int64_t esperados_ = -1; // the body's length once the answer is seen, -1 unknown
    std::int64_t recibidos_ = 0;  // bytes of the body taken in
    Bloque actual_;
    std::chrono::steady_clock::time_point primerByte_; // when the oldest byte of actual_ arrived
    bool frenada_ = false;                             // paused until the shared rate allows more

    // Between the driving thread and the writer.
    std::mutex candado_;
    std::condition_variable hay_;
    std::deque<Bloque> llenos_;               // handed over, not yet written
    bool fin_ = false;                        // the transfer has ended; nothing more will be handed over
    std::atomic<bool> pausada_{false};        // paused by the driving thread until the writer catches up
    std::atomic<bool> abortar_{false};        // the writer failed: the transfer must stop
    std::atomic<bool> reiniciar_{false};      // a 200 to a range request: the body starts at byte 0
    std::atomic<bool> respuestaAjena_{false}; // a range or length other than the one asked for
    std::atomic<bool> excedido_{false};       // the body went past what was asked for
    std::atomic<bool> sobreLimite_{false};    // the body went past the cap

    // Writer only (the caller's thread).
    bool empezado_ = false;     // the first block was written
    std::exception_ptr error_;  // thrown by the sink or by `avance`, passed on to the caller
    std::int64_t posicion_ = 0; // where the next block goes in the content
};

} // namespace brimharrow
