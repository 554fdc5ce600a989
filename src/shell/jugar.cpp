// The player's Play: the launch runs on a thread of the controller's; its outcome becomes what the
// page shows, or the launcher's end once the game is up.

#include "platform/formato_c.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

void Programa::jugar() {
    // The game's files are being changed: starting it now could run a half-updated game.
    if (ordenEnMarcha_) {
        enviar(mensajeJuego({.caso = ResultadoJuego::Caso::rechazado, .motivo = "ocupado"}));
        return;
    }
    PedidoJuego pedido{.instalador = instalador_,
                       .pantallaPreferida = entorno_.preferencias.leer("pantalla")};
    if (man_) pedido.versionManifiesto = man_->version;
    enSegundoPlano<ResultadoJuego>(
        [cuentas = entorno_.cuentas, pedido = std::move(pedido), abrir = entorno_.abrirJuego](
            std::stop_token parar) { return lanzarJuego(*cuentas, pedido, abrir, parar); },
        [](Programa& p, std::optional<ResultadoJuego> r, std::exception_ptr error) {
            if (r) return p.finDeJuego(*r);
            p.enviar(mensajeError(error));
        });
}

void Programa::finDeJuego(const ResultadoJuego& r) {
    if (r.caso == ResultadoJuego::Caso::abierto) {
        anotar("jugar: juego abierto");
        // The game is up: the launcher leaves it the screen a moment later.
        entorno_.hilo->publicarTras(entorno_.esperaAlJugar, [yo = weak_from_this()] {
            if (auto p = yo.lock()) p->entorno_.anfitrion->salir();
        });
        return;
    }
    if (r.caso == ResultadoJuego::Caso::rechazado && entorno_.captura)
        narrar(
            formatoC("no se abre el juego: %s (%lld)", r.motivo.c_str(), static_cast<long long>(r.estado)));
    enviar(mensajeJuego(r));
}

} // namespace brimharrow
