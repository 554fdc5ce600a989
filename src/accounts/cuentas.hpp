#pragma once
// The accounts client: one HTTP session with the account API (libcurl, pinned like the release
// client, redirects never followed, cookies in memory only) and the session file that carries the
// session and CSRF cookies from one run to the next.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/cookie.hpp"
#include "net/conexion.hpp"

namespace brimharrow {

// The outcome of one relayed call. estado: the HTTP status; 0 when no HTTP response came; 400 when
// the call was refused without being sent. d: the body when it is a JSON object.
struct Respuesta {
    std::int64_t estado = 0;
    std::optional<nlohmann::json> d;
};

struct ConfiguracionCuentas {
    std::string base;                // baseCuentas; the origin is derived from it
    std::filesystem::path archivo;   // the session file
    std::string huella;              // the pinned leaf-certificate fingerprint (https only)
    std::chrono::seconds plazo{60};  // a whole request
    std::chrono::seconds ocioso{20}; // connecting, or a response that stops moving
    // The way to the server, asked for each request; none: always directly.
    std::shared_ptr<const Proxies> proxies;

    // AjustesCuentas, the build's pin and Proxies::delProceso(): the settings of the process-wide client.
    static ConfiguracionCuentas delProceso();
};

class Cuentas {
  public:
    // The process-wide client (AjustesCuentas, huellaCertificado()); created on first use, never
    // destroyed. Every part of the launcher that talks to the account server uses this one.
    static const std::shared_ptr<Cuentas>& compartida();

    // A client with explicit settings (tests). Nothing is read or sent until the first use.
    static std::shared_ptr<Cuentas> crear(ConfiguracionCuentas configuracion);
    // No call may still be running.
    ~Cuentas();
    Cuentas(const Cuentas&) = delete;
    Cuentas& operator=(const Cuentas&) = delete;

    const std::string& base() const { return config_.base; }
    const std::string& origen() const { return origen_; }
    const std::filesystem::path& archivo() const { return config_.archivo; }

    // All operations below may be called from any thread, concurrently. The first of them creates
    // the session and restores the session file into it.

    // The cookies the session would send to `base`, in the engine's order.
    std::vector<Cookie> cookiesCuentas();
    // The value of the first cookie named exactly "csrf" or "__Host-csrf".
    std::optional<std::string> tokenCsrf();
    // Mirrors the non-empty cookies whose names end in "sesion" or "csrf" into the session file, or
    // deletes the file when none of them ends in "sesion". Failures are ignored.
    void guardarSesion();
    // Deletes every cookie of cookiesCuentas() and the session file. Nothing goes to the server.
    void olvidar();

    // Relays one call: "GET" or "POST", a route "/api/..." of [a-z0-9_/-] without "//", an optional
    // JSON object body. Blocks until the response is in (at most the request time limit), or until
    // `parar` is requested (within about a second; then it gives 0). Never throws: refused calls
    // give 400, transport failures 0, HTTP responses their status.
    Respuesta api(const std::string& metodo, const std::string& ruta,
                  const std::optional<nlohmann::json>& cuerpo = std::nullopt, std::stop_token parar = {});

  private:
    explicit Cuentas(ConfiguracionCuentas configuracion);

    // The share handle holding the cookie store; created, and filled from the file, once.
    CURLSH* sesion();
    void restaurar(CURLSH* share);
    // How each request's handle reaches the server (net/conexion.hpp).
    AjustesConexion ajustesConexion() const;
    // One request; only the relay calls it, with a checked route.
    Respuesta pedir(const std::string& metodo, const std::string& ruta,
                    const std::optional<nlohmann::json>& cuerpo, std::stop_token parar);

    static void bloquear(CURL*, curl_lock_data dato, curl_lock_access, void* yo);
    static void desbloquear(CURL*, curl_lock_data dato, void* yo);

    const ConfiguracionCuentas config_;
    const std::string origen_;
    const std::string host_;
    const std::string rutaBase_;
    const bool segura_;
    std::once_flag creada_;
    std::mutex sinToken_; // held by calls made while no CSRF token is known
    CURLSH* share_ = nullptr;
    // libcurl's share handle needs one lock per kind of data it shares.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> candados_;
};

} // namespace brimharrow
