#pragma once
// The transfer client for the release server: existence checks, small documents in memory, files
// streamed to disk. One libcurl multi handle driven by one thread; at most 8 connections per host,
// connections reused; every connection must present the pinned leaf certificate.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "fallos/fallo.hpp"
#include "net/parte.hpp"

namespace brimharrow {

// The handle of one download, handed to the caller before the transfer starts. cancelar() may be
// called from any thread, before or during the transfer; the download then ends with Cancelado.
class TareaRed {
  public:
    virtual ~TareaRed() = default;
    virtual void cancelar() = 0;
    // Any thread, any time: holds the download where it is (nothing more is read from its
    // connection, which stays open) until released. What the server had already sent waits in the
    // connection instead of being thrown away. A server that gives up on a connection held too long
    // ends the download as a lost connection.
    virtual void retener(bool valor) = 0;
};

// How long a request may go without receiving anything (also the limit for opening a connection).
// A slow download that keeps moving never fails. Tests shorten these.
struct PlazosRed {
    std::chrono::seconds consulta{20}; // existe, datos
    std::chrono::seconds descarga{30}; // baja
    // The pause before a failed download is tried again: n times this before attempt n + 1.
    std::chrono::milliseconds reintento{1000};
};

class Red {
  public:
    // The process-wide client, pinned to huellaCertificado(); created on first use, never destroyed.
    static const std::shared_ptr<Red>& compartida();

    // A client pinned to the given fingerprint (tests use their own certificates). An empty
    // fingerprint trusts no server. Only https URLs are fetched.
    explicit Red(std::string huella, PlazosRed plazos = {});
    // Requests still in flight end as cancelled: baja and datos throw Cancelado, existe gives false.
    ~Red();
    Red(const Red&) = delete;
    Red& operator=(const Red&) = delete;

    const PlazosRed& plazos() const;

    // HEAD, 20 s: true exactly for status 200. Never throws.
    bool existe(const std::string& url, std::stop_token parar = {});

    // GET, 20 s: the body of a 200 answer. Throws Fallo::red with the transport error's description,
    // "<last path component>: <status>" (status 0 when there was no HTTP answer), or
    // "<last path component>: más de <limite> bytes" when the body is longer than `limite`.
    // A stop request on `parar` ends the request at once with Cancelado.
    std::string datos(const std::string& url, std::size_t limite = 64u << 20, std::stop_token parar = {});
    // The same written into the open file `fd` as it arrives, from its first byte (what it held
    // goes), instead of into memory: for documents too large to hold whole. Throws as datos does, and
    // Fallo::disco when the file cannot be written; the file then holds part of the body.
    void datosA(const std::string& url, int fd, std::size_t limite = 64u << 20, std::stop_token parar = {});

    // GET of a whole content into its partial file (see Parte): what the file already holds of the
    // same content is kept and only the rest is asked for, with a range request; a server that
    // answers a range with the whole content (200) starts the file again. Nothing is fetched when
    // the file is complete already. Gives the digest of the whole file as it is on disk (the kept part
    // read back, the rest as it was written) and the bytes kept. `avance` gets the bytes of each write
    // and the file's size after it; `tarea` gets the handle before the transfer starts (it may cancel
    // it at once). Both run on the caller's thread (which writes the file while the client's own
    // thread receives it), never under the client's lock.
    // Blocks until the download is over. Throws Fallo::sinConexion (no route, no answer, a lost
    // connection, 502 to 504), Fallo::red (another status, a range or length other than asked for,
    // a body shorter or longer than the content), Fallo::disco (the file could not be written),
    // std::system_error (its size could not be checked), Cancelado, or what `avance`
    // threw. The file keeps what it received in every case; it is not moved anywhere. A transfer
    // idle for 30 s fails.
    ParteBajada baja(const std::string& url, const Parte& parte,
                     const std::function<void(std::int64_t, std::int64_t)>& avance,
                     const std::function<void(std::shared_ptr<TareaRed>)>& tarea);

    // GET of one stretch of a content into its place in the partial file (see Tramo): a 206 for
    // exactly that stretch, written at its offset; nothing else of the file is touched. `avance` as
    // for baja. Throws as baja does; a 200 (a server that does not give ranges) is Fallo::red.
    void bajaTramo(const std::string& url, const Parte& parte, Tramo tramo,
                   const std::function<void(std::int64_t, std::int64_t)>& avance,
                   const std::function<void(std::shared_ptr<TareaRed>)>& tarea);

    // Bytes per second for all downloads of this client together, applied within a fraction of a
    // second to the transfers running now and to later ones; 0: no limit. Any thread.
    void limitar(std::int64_t bytesPorSegundo);
    std::int64_t limite() const;

  private:
    struct Motor;
    // One request of existe or datos, done; a stale kept-alive connection tried once more.
    // `fd`: the body goes there rather than into memory.
    std::shared_ptr<class Consulta> consultar(const std::string& url, std::size_t limite, bool cuerpo,
                                              std::stop_token parar, int fd = -1);
    // Throws what a finished request of datos or datosA failed with, if anything.
    static void comprobar(const Consulta& c, const std::string& url, std::size_t limite);
    std::unique_ptr<Motor> motor;
};

} // namespace brimharrow
