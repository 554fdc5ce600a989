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

#include "registros/fallo.hpp"

namespace brimharrow {

// The handle of one download, handed to the caller before the transfer starts. cancelar() may be
// called from any thread, before or during the transfer; the download then ends with Cancelado.
class TareaRed {
  public:
    virtual ~TareaRed() = default;
    virtual void cancelar() = 0;
};

// How long a request may go without receiving anything (also the limit for opening a connection).
// A slow download that keeps moving never fails. Tests shorten these.
// Downloads are written to a file named with this prefix beside their destination; a process that
// is killed leaves it behind for the next run to remove.
inline constexpr const char* prefijoTemporal = ".bajando-";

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

    // GET streamed to a temporary file that is moved to `a` only on status 200. `avance` gets the
    // bytes written since its previous call; `tarea` gets the handle before the transfer starts
    // (it may cancel it at once). Both run on the caller's thread (which writes the file while the
    // client's own thread receives it), never under the client's lock.
    // With `huella`, it receives the SHA-256 (lowercase hex) of the file at `a`, read back from the
    // file as it was written: the same digest as hashing the finished file.
    // Blocks until the download is over. Throws Fallo::red ("estado 404", transport errors),
    // Fallo::disco (the file could not be written or put at `a`), std::system_error (it could not
    // be read back for `huella`), Cancelado, or what `avance` threw. The temporary file never
    // survives. A transfer idle for 30 s fails.
    void baja(const std::string& url, const std::filesystem::path& a,
              const std::function<void(std::int64_t)>& avance,
              const std::function<void(std::shared_ptr<TareaRed>)>& tarea, std::string* huella = nullptr);

  private:
    struct Motor;
    std::unique_ptr<Motor> motor;
};

} // namespace brimharrow
