#pragma once
// Google sign-in: the browser part of an OAuth 2.0 authorization-code flow with PKCE (S256) for a
// native application. The system browser is sent to the authorization endpoint and its redirect comes
// back to a one-shot HTTP listener on 127.0.0.1. The code is not exchanged here: the result carries the
// code, the verifier and the redirect address, and the page finishes the sign-in through the API relay.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace brimharrow {

struct PlazosGoogle {
    // The browser must come back within this, or the attempt ends with "tiempo".
    std::chrono::milliseconds espera{std::chrono::seconds(180)};
    // An ended attempt's listener keeps answering 404 this long before it is closed.
    std::chrono::milliseconds cola{500};
    // A connection must send its request and take the reply within this, so a silent or slow client
    // holds nothing for long.
    std::chrono::milliseconds lectura{std::chrono::seconds(10)};
};

class Google {
  public:
    // Opens the authorization address in the system browser; its outcome is not looked at.
    using AbrirDireccion = std::function<void(const std::string& direccion)>;
    // Receives the result record of one attempt: {"ok": true, "codigo", "verificador", "vuelta"} or
    // {"ok": false, "motivo": "cancelado" | "error" | "tiempo"}.
    using Fin = std::function<void(nlohmann::json resultado)>;

    using Plazos = PlazosGoogle;

    // The account API's location from AjustesCuentas.
    Google();
    // The authorization endpoint follows from the account API's location: its own "/google/auth"
    // when it is served from 127.0.0.1, Google's otherwise.
    Google(std::string baseCuentas, std::string origenCuentas, Plazos plazos = {});
    // Stops the queue; an attempt in progress ends without calling its completion. Must not be called
    // from a completion or an open-address callback (they run on the queue).
    ~Google();
    Google(const Google&) = delete;
    Google& operator=(const Google&) = delete;

    // Any thread; returns at once. Ends an attempt in progress with "cancelado", then starts a new one:
    // `abrir` and `fin` are called later on the queue, `fin` exactly once (unless the object goes first).
    void iniciar(std::string cliente, std::string idioma, AbrirDireccion abrir, Fin fin);

    // Any thread; returns at once. Ends the attempt in progress, if any, with "cancelado".
    void cancelar();

  private:
    struct Cola;
    std::unique_ptr<Cola> cola_;
};

} // namespace brimharrow
