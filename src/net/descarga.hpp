#pragma once
// One download of Red::baja: the body written into a partial file that keeps what it received, so
// that the next attempt asks only for the rest (a range request) and appends to it.
//
// The driving thread only gathers the body into large blocks; the caller's thread, which would
// otherwise just wait, writes them to the file (and hashes them back from it). That keeps the copy
// into the page cache off the one thread that receives every download of the client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "memoria/bufer_alineado.hpp"
#include "net/caudal.hpp"
#include "net/conductor.hpp"
#include "net/parte.hpp"

struct evp_md_ctx_st;

namespace brimharrow {

class Descarga final : public Transferencia {
  public:
    // Opens the partial file (created when missing; a final link is never followed) and decides where
    // this attempt starts: at its end when it was recorded for the same content and is no longer than
    // the content, at byte 0 otherwise (it is emptied and recorded anew). What it keeps is hashed from
    // disk now. `avance` gets the bytes of each write and the file's size after it. `caudal`, shared by
    // the client's transfers, paces the body. Throws Fallo::disco when the file cannot be opened or is
    // not a regular file.
    Descarga(std::weak_ptr<Buzon> buzon, Parte parte, std::function<void(std::int64_t, std::int64_t)> avance,
             Caudal* caudal);
    // One stretch of the content into its place in the partial file, which is neither emptied nor
    // recorded anew: the answer must be a 206 for exactly that stretch (a 200 is refused), and nothing
    // beyond it is written. No digest: the owner hashes the whole file once every stretch is in.
    Descarga(std::weak_ptr<Buzon> buzon, Parte parte, Tramo tramo,
             std::function<void(std::int64_t, std::int64_t)> avance, Caudal* caudal);
    // Closes the file, which stays with what it holds.
    ~Descarga() override;

    // The byte this attempt asks for first; the content's size when nothing is left to fetch.
    std::int64_t desde() const { return desde_; }

    // Caller's thread, once the transfer was handed to the conductor: writes the body as it arrives,
    // calling `avance` after each write, and returns when the transfer has ended.
    void escribirHastaElFin();

    // Caller's thread, after escribirHastaElFin() (or at once when nothing was left to fetch): the
    // digest of the whole file, or throws Cancelado, Fallo::sinConexion (the server away, the
    // connection lost), Fallo::red (another status, a range or length other than asked for, a body
    // shorter or longer than the content), Fallo::disco, std::system_error (the file could not be read
    // back for the digest) or what `avance` threw. The file keeps what it got in every case.
    ParteBajada concluir();

    // After the end: it failed on a kept-alive connection that had gone stale (the server closed it
    // while it was idle) before a byte of the body came. Worth trying again at once, on a new one.
    bool conexionVieja() const;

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
    void hashearConservado();
    void entregar();
    bool colaLlena();
    void escribir(Bloque& b);
    void alTerminar() override;

    const Parte parte_;
    int fd_ = -1;
    std::function<void(std::int64_t, std::int64_t)> avance_;
    Caudal* const caudal_;
    std::int64_t desde_ = 0;
    std::int64_t hasta_ = 0; // where the body must end: the content's size, or the stretch's end
    bool esTramo_ = false;

    // Driving thread only.
    enum class Cuerpo { porVer, propio, ajeno } cuerpo_ = Cuerpo::porVer;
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

    // Writer only (the caller's thread).
    int errorDisco_ = 0;             // errno of a failed write
    bool excedido_ = false;          // the body went past the content's size
    bool empezado_ = false;          // the first block was written
    bool porAnotar_ = false;         // a new file: its note comes with the first write that leaves it partial
    bool anotada_ = false;           // the file may carry its note
    std::exception_ptr errorAvance_; // thrown by `avance`, passed on to the caller
    std::int64_t posicion_ = 0;      // the file's size: where the next block goes
    std::int64_t conservados_ = 0;   // bytes kept from before this attempt
    evp_md_ctx_st* sha_ = nullptr;
};

} // namespace brimharrow
