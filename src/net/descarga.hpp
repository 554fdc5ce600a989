#pragma once
// One download of Red::baja: the body streamed into a temporary file beside the destination and
// moved onto the destination only when the answer was a whole 200.
//
// The driving thread only gathers the body into large blocks; the caller's thread, which would
// otherwise just wait, writes them to the file (and can hash them back from it). That keeps the
// copy into the page cache off the one thread that receives every download of the client.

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

#include "net/conductor.hpp"

struct evp_md_ctx_st;

namespace brimharrow {

class Descarga final : public Transferencia {
  public:
    // Creates the temporary file in the destination's folder, so that the final move is a rename on
    // one file system. Throws Fallo::disco when it cannot. With `hashear`, concluir() also gives the
    // SHA-256 of the file's bytes as read back from it.
    Descarga(std::weak_ptr<Buzon> buzon, std::filesystem::path destino,
             std::function<void(std::int64_t)> avance, bool hashear);
    // Removes the temporary file if it is still there.
    ~Descarga() override;

    // Caller's thread, once the transfer was handed to the conductor: writes the body as it arrives,
    // calling `avance` after each write, and returns when the transfer has ended.
    void escribirHastaElFin();

    // Caller's thread, after escribirHastaElFin(): moves the file onto the destination and returns
    // its digest (empty without `hashear`), or throws Cancelado, Fallo::red ("estado 404",
    // transport errors), Fallo::disco, std::system_error (the file could not be read back for the
    // digest) or what `avance` threw, leaving no temporary file.
    std::string concluir();

    bool ronda(std::chrono::steady_clock::time_point ahora) override;
    bool fallida() const override { return abortar_.load(std::memory_order_acquire); }

  private:
    struct Bloque {
        std::unique_ptr<char[]> datos;
        std::size_t n = 0;
    };

    static std::size_t alRecibir(char* datos, std::size_t, std::size_t n, void* yo);
    std::size_t recibir(const char* datos, std::size_t n);
    void entregar();
    bool colaLlena();
    void escribir(Bloque& b);
    void alTerminar() override;
    void descartar();

    const std::filesystem::path destino_;
    std::filesystem::path temporal_; // empty once moved or removed
    int fd_ = -1;
    std::function<void(std::int64_t)> avance_;

    // Driving thread only.
    enum class Cuerpo { porVer, propio, ajeno } cuerpo_ = Cuerpo::porVer;
    Bloque actual_;
    std::chrono::steady_clock::time_point desde_; // when the oldest byte of actual_ arrived

    // Between the driving thread and the writer.
    std::mutex candado_;
    std::condition_variable hay_;
    std::deque<Bloque> llenos_;        // handed over, not yet written
    bool fin_ = false;                 // the transfer has ended; nothing more will be handed over
    std::atomic<bool> pausada_{false}; // paused by the driving thread until the writer catches up
    std::atomic<bool> abortar_{false}; // the writer failed: the transfer must stop

    // Writer only (the caller's thread).
    int errorDisco_ = 0;             // errno of a failed write
    int errorLectura_ = 0;           // errno of a failed read back for the digest
    std::exception_ptr errorAvance_; // thrown by `avance`, passed on to the caller
    std::int64_t escritos_ = 0;
    evp_md_ctx_st* sha_ = nullptr; // only with `hashear`
};

} // namespace brimharrow
