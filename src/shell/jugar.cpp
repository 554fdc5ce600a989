// The player's Play: the release's version asked for first (a newer one is installed, then the game
// starts); the launch on a thread of the controller's; its outcome becomes what the page shows, the
// launcher's end once the game is up, or, when the launcher stays open, the game's running state
// until its process ends.

#include <utility>

#include "installer/catalogo.hpp"
#include "platform/formato_c.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

void Programa::jugar() {
    // The game's files are being changed, or an order waits to go on changing them: starting it now
    // could run a half-updated game.
    if (situacion_.ordenEnMarcha() || situacion_.esperando()) {
        enviar(mensajeJuego({.caso = ResultadoJuego::Caso::rechazado, .motivo = "ocupado"}));
        return;
    }
    // One launch at a time, and none while the game runs. Nothing installed to be behind: straight
    // to the launch.
    const bool consultar = instalador_->versionInstalada().has_value();
    const auto vez = situacion_.jugar(consultar);
    if (!vez) return;
    if (!consultar) return lanzar();
    revisarAntesDeJugar(*vez);
}

void Programa::revisarAntesDeJugar(Situacion::Vez vez) {
    auto I = instalador_;
    // One small request while the release is unchanged: version.json (the manifest is the cached one).
    trabajos_.lanzar<Manifiesto>(
        [servidor = I->servidor(), juego = I->juego(), carpeta = I->carpeta()](std::stop_token parar) {
            return manifiestoRemoto(servidor, juego, carpeta, true, parar);
        },
        [this, I, vez](std::optional<Manifiesto> m, std::exception_ptr) {
            // Play went on without the answer.
            if (!situacion_.vigente(vez)) return;
            if (m) {
                man_ = *m;
                revisado();
                if (I->necesitaActualizar(m->version)) {
                    anotar("jugar: antes, la versión " + m->version);
                    enviar({{"t", "antesDeJugar"}, {"version", m->version}});
                    return orden(Orden::actualizar, Motivo::antesDeJugar);
                }
            }
            // Up to date, or the server cannot say: the installed game, as without the check.
            situacion_.lanzar();
            lanzar();
        });
    trabajos_.tras(plazoAntesDeJugar, [this, vez] {
        if (!situacion_.vigente(vez)) return;
        anotar("jugar: el servidor no dijo su versión a tiempo; se juega con la instalada");
        situacion_.lanzar();
        lanzar();
    });
}

void Programa::lanzar() {
    const auto* lanzando = situacion_.si<situacion::Lanzando>();
    if (!lanzando) return;
    const bool trasActualizar = lanzando->trasActualizar;
    const auto vez = situacion_.vez();
    PedidoJuego pedido{.instalador = instalador_,
                       .pantallaPreferida = entorno_.preferencias.leer("pantalla")};
    if (man_) pedido.versionManifiesto = man_->version;
    // Staying open, the launcher starts the game as its own child and waits for its end.
    auto esperar = std::make_shared<EsperarJuego>();
    AbrirPrograma abrir = entorno_.abrirJuego;
    if (quedarse())
        abrir = [vigilado = entorno_.abrirJuegoVigilado, esperar](const std::filesystem::path& exe,
                                                                  const plataforma::Variables& v) {
            return vigilado(exe, v, *esperar);
        };
    trabajos_.lanzar<ResultadoJuego>(
        [cuentas = entorno_.cuentas, pedido = std::move(pedido), abrir = std::move(abrir)](
            std::stop_token parar) { return lanzarJuego(*cuentas, pedido, abrir, parar); },
        [this, esperar, vez, trasActualizar](std::optional<ResultadoJuego> r, std::exception_ptr error) {
            if (!situacion_.vigente(vez)) return;
            if (r) return finDeJuego(*r, *esperar, trasActualizar);
            situacion_.noAbierto();
            if (trasActualizar) enviarEstado(std::nullopt, "listo");
            enviar(mensajeError(error));
        });
}

void Programa::finDeJuego(const ResultadoJuego& r, const EsperarJuego& esperar, bool trasActualizar) {
    // After an update before Play the page shows "abriendo": whatever comes next replaces it.
    if (r.caso == ResultadoJuego::Caso::abierto) {
        anotar("jugar: juego abierto");
        const auto vez = situacion_.abierto(static_cast<bool>(esperar));
        if (esperar) return vigilar(*vez, esperar);
        // The game is up: the launcher leaves it the screen a moment later.
        trabajos_.tras(entorno_.esperaAlJugar, [this] { entorno_.anfitrion->salir(); });
        return;
    }
    // Started elsewhere (or by a launcher that left): a state of the main screen, not a failure.
    if (r.caso == ResultadoJuego::Caso::yaAbierto) {
        anotar("jugar: el juego ya estaba abierto");
        return vigilarDeFuera(*situacion_.deFuera());
    }
    situacion_.noAbierto();
    if (r.caso == ResultadoJuego::Caso::rechazado && entorno_.captura)
        narrar(
            formatoC("no se abre el juego: %s (%lld)", r.motivo.c_str(), static_cast<long long>(r.estado)));
    if (trasActualizar) enviarEstado(std::nullopt, "listo");
    enviar(mensajeJuego(r));
}

void Programa::vigilar(Situacion::Vez vez, EsperarJuego esperar) {
    if (entorno_.captura) narrar("jugando");
    enviarEstado("principal", "jugando");
    vigia_.propio(
        vez, std::move(esperar), [I = instalador_] { return I->juegoAbierto(); },
        [this](const plataforma::FinHijo& fin) { finDePartida(fin); });
}

void Programa::buscarJuegoDeFuera() {
    if (!situacion_.es<situacion::Libre>() || !instalador_->versionInstalada()) return;
    trabajos_.lanzar<bool>(std::function<bool(std::stop_token)>(
                               [I = instalador_](std::stop_token) { return I->juegoAbierto(); }),
                           std::function<void(std::optional<bool>, std::exception_ptr)>(
                               [this, I = instalador_](std::optional<bool> abierto, std::exception_ptr) {
                                   // For the folder it looked at, and only while nothing else began
                                   // meanwhile.
                                   if (!abierto.value_or(false) || instalador_ != I ||
                                       !situacion_.es<situacion::Libre>())
                                       return;
                                   if (auto vez = situacion_.deFuera()) vigilarDeFuera(*vez);
                               }));
}

void Programa::mirarPorElJuego() {
    trabajos_.tras(cadaMirada, [this] {
        // Only while the player has the window in front: a look at the process list, no more.
        if (entorno_.anfitrion->enfocada()) buscarJuegoDeFuera();
        mirarPorElJuego();
    });
}

void Programa::vigilarDeFuera(Situacion::Vez vez) {
    if (entorno_.captura) narrar("el juego ya está abierto");
    enviarEstado("principal", "enmarcha");
    vigia_.deFuera(
        vez, [I = instalador_] { return I->juegoAbierto(); }, [this] { finDePartida(std::nullopt); });
}

void Programa::finDePartida(const std::optional<plataforma::FinHijo>& fin) {
    const auto* jugando = situacion_.si<situacion::Jugando>();
    const auto fdj = comoTermino(fin, jugando && jugando->asentado);
    situacion_.terminoElJuego();
    anotar("jugar: " + fdj.linea);
    if (entorno_.captura) narrar(fdj.linea);
    enviarEstado("principal", "listo");
    if (fdj.aviso) enviar({{"t", "aviso"}, {"clave", *fdj.aviso}});
    // Checks that came while the game ran changed nothing: one now, when one was left for now or
    // the last is old.
    if (revisiones_.tomarPendiente() || !revisiones_.reciente()) revisar(true);
}

} // namespace brimharrow
