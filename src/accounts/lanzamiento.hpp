#pragma once
// The game launch: a fresh permission from the account server, its form checked, a refusal when the
// game already runs, and the game started on its own with four environment variables.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/cuentas.hpp"
#include "accounts/mensajero.hpp"
#include "installer/instalador.hpp"
#include "platform/abrir_programa.hpp"

namespace brimharrow {

// What the controller holds when the page asks to play.
struct PedidoJuego {
    std::shared_ptr<Instalador> instalador;       // the current install folder
    std::optional<std::string> versionManifiesto; // the version of the manifest the launcher holds
    std::optional<std::string> pantallaPreferida; // the stored "pantalla" preference
    bool captura = false;                         // snapshot mode: a refusal is also printed
};

// What the launch does to the world; the shell gives the real ones.
struct SalidasJuego {
    Mensajero enviar;
    // Terminates the launcher. Called on the launch's thread, `espera` after the game started.
    std::function<void()> salir;
    std::chrono::milliseconds espera{1200};
    std::function<std::error_code(const std::filesystem::path&, const plataforma::Variables&)> abrir =
        plataforma::abrirPrograma;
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

// The whole launch, blocking: asks for the permission, then either reports a failure through
// `salidas.enviar` ({"t":"jugar","r":…,"d":…}, or {"t":"error","clave":"abierto"|"otro",…}) or starts
// the game and calls `salidas.salir` after `salidas.espera`, sending nothing.
void lanzarJuego(Cuentas& cuentas, const PedidoJuego& pedido, const SalidasJuego& salidas);

// The page command "jugar": lanzarJuego on a thread of its own. Returns at once.
void jugar(std::shared_ptr<Cuentas> cuentas, PedidoJuego pedido, SalidasJuego salidas);

} // namespace brimharrow
