#pragma once
// The game launch: a fresh permission from the account server, its form checked, a refusal when the
// game already runs, and the game started on its own with four environment variables. It knows
// nothing of the page: the controller turns its outcome into what the player sees.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "accounts/cuentas.hpp"
#include "installer/instalador.hpp"
#include "platform/abrir_programa.hpp"

namespace brimharrow {

// What the controller holds when the player asks to play.
struct PedidoJuego {
    std::shared_ptr<Instalador> instalador;       // the current install folder
    std::optional<std::string> versionManifiesto; // the version of the manifest the launcher holds
    std::optional<std::string> pantallaPreferida; // the stored "pantalla" preference
};

// How a program is started; the platform's by default, a recorder in tests.
using AbrirPrograma =
    std::function<std::error_code(const std::filesystem::path&, const plataforma::Variables&)>;

// Blocks until a started game ends and says how, or until `parar` is requested (none: the game goes
// on by itself). Any thread but the main one.
using EsperarJuego = std::function<std::optional<plataforma::FinHijo>(std::stop_token)>;

// How a game is started when the launcher stays open and watches it: the system's error, or how to
// wait for the game's end (set when it runs). The platform's child process by default.
using AbrirVigilado = std::function<std::error_code(const std::filesystem::path&,
                                                    const plataforma::Variables&, EsperarJuego& esperar)>;

// The platform's: plataforma::abrirProgramaHijo, waited for through its Hijo.
std::error_code abrirVigilado(const std::filesystem::path& ejecutable, const plataforma::Variables& variables,
                              EsperarJuego& esperar);

// How a launch ended.
struct ResultadoJuego {
    enum class Caso {
        abierto,   // the game started
        rechazado, // the server gave no usable permission
        yaAbierto, // the game of this folder is running already
        noSeAbre,  // the system could not start it
    };
    Caso caso = Caso::abierto;
    std::string motivo{};                        // rechazado: claveFallo() of the answer
    std::int64_t estado = 0;                     // rechazado: the answer's HTTP status, 0 for none
    nlohmann::json d = nlohmann::json::object(); // rechazado: the answer's body, or an empty object
    std::string detalle{};                       // noSeAbre: the system's reason
};

struct Permiso {
    std::string permiso; // base64, as received
    std::string cuenta;
};

// The bytes of strict standard base64: alphabet A-Z a-z 0-9 + /, padding "=" exactly as required,
// nothing else (no whitespace, no line breaks). None when the text is not that.
std::optional<std::string> base64Estricto(std::string_view texto);

// The permission of a granted answer (200, "ok" true) whose "permiso" is base64 of exactly 32 bytes
// and whose "cuenta" is non-empty text; none otherwise.
std::optional<Permiso> permisoValido(const Respuesta& r);

// Why a launch was refused: "sesion" (401), "falta_2fa", "sinred" (0, 429, 5xx), "nohay" (404) or
// "fallo", tested in that order.
std::string claveFallo(const Respuesta& r);

// BRIMHARROW_LANZADOR (installed version, else the held manifest's, else "0"), BRIMHARROW_PERMISO,
// BRIMHARROW_CUENTA, BRIMHARROW_PANTALLA (the game's settings file, else the preference, else
// "completa").
plataforma::Variables entornoDelJuego(const PedidoJuego& pedido, const Permiso& permiso);

// The whole launch, blocking: asks for the permission (a stop request ends the request early, as a
// refusal without an answer), then either refuses or starts the game. Any thread but the main one.
ResultadoJuego lanzarJuego(Cuentas& cuentas, const PedidoJuego& pedido,
                           const AbrirPrograma& abrir = plataforma::abrirPrograma,
                           std::stop_token parar = {});

} // namespace brimharrow
