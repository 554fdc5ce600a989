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
    // The game's files are being changed: starting it now could run a half-updated game.
    if (ordenEnMarcha_) {
        enviar(mensajeJuego({.caso = ResultadoJuego::Caso::rechazado, .motivo = "ocupado"}));
        return;
    }
    // One launch at a time, and none while the game runs.
    if (lanzando_ || partida_ != Partida::ninguna) return;
    lanzando_ = true;
    // Nothing installed to be behind, or the server known to be away: straight to the launch.
    if (!instalador_->versionInstalada() || esperando_) return lanzar();
    revisarAntesDeJugar();
}

void Programa::revisarAntesDeJugar() {
    const auto turno = ++turnoAntesDeJugar_;
    auto I = instalador_;
    // One small request while the release is unchanged: version.json (the manifest is the cached one).
    enSegundoPlano<Manifiesto>(
        [servidor = I->servidor(), juego = I->juego(), carpeta = I->carpeta()](std::stop_token parar) {
            return manifiestoRemoto(servidor, juego, carpeta, true, parar);
        },
        [I, turno](Programa& p, std::optional<Manifiesto> m, std::exception_ptr) {
            // Play went on without the answer, or the folder changed meanwhile.
            if (p.turnoAntesDeJugar_ != turno || p.instalador_ != I) return;
            ++p.turnoAntesDeJugar_;
            if (m) {
                p.man_ = *m;
                p.revisado();
                if (I->necesitaActualizar(m->version) && !p.ordenEnMarcha_) {
                    p.lanzando_ = false;
                    p.jugarTras_ = true;
                    p.anotar("jugar: antes, la versión " + m->version);
                    p.enviar({{"t", "antesDeJugar"}, {"version", m->version}});
                    p.orden(Orden::actualizar);
                    return;
                }
            }
            // Up to date, or the server cannot say: the installed game, as without the check.
            p.lanzar();
        });
    entorno_.hilo->publicarTras(plazoAntesDeJugar, [yo = weak_from_this(), turno] {
        auto p = yo.lock();
        if (!p || p->turnoAntesDeJugar_ != turno) return;
        ++p->turnoAntesDeJugar_;
        p->anotar("jugar: el servidor no dijo su versión a tiempo; se juega con la instalada");
        p->lanzar();
    });
}

void Programa::lanzar() {
    lanzando_ = true;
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
    enSegundoPlano<ResultadoJuego>(
        [cuentas = entorno_.cuentas, pedido = std::move(pedido), abrir = std::move(abrir)](
            std::stop_token parar) { return lanzarJuego(*cuentas, pedido, abrir, parar); },
        [esperar](Programa& p, std::optional<ResultadoJuego> r, std::exception_ptr error) {
            p.lanzando_ = false;
            if (r) return p.finDeJuego(*r, *esperar);
            if (std::exchange(p.abriendo_, false)) p.enviarEstado(std::nullopt, "listo");
            p.enviar(mensajeError(error));
        });
}

void Programa::finDeJuego(const ResultadoJuego& r, const EsperarJuego& esperar) {
    // After an update before Play the page shows "abriendo": whatever comes next replaces it.
    const bool abriendo = std::exchange(abriendo_, false);
    if (r.caso == ResultadoJuego::Caso::abierto) {
        anotar("jugar: juego abierto");
        if (esperar) return vigilar(esperar);
        // The game is up: the launcher leaves it the screen a moment later.
        entorno_.hilo->publicarTras(entorno_.esperaAlJugar, [yo = weak_from_this()] {
            if (auto p = yo.lock()) p->entorno_.anfitrion->salir();
        });
        return;
    }
    // Started elsewhere (or by a launcher that left): a state of the main screen, not a failure.
    if (r.caso == ResultadoJuego::Caso::yaAbierto) {
        anotar("jugar: el juego ya estaba abierto");
        return vigilarDeFuera();
    }
    if (r.caso == ResultadoJuego::Caso::rechazado && entorno_.captura)
        narrar(
            formatoC("no se abre el juego: %s (%lld)", r.motivo.c_str(), static_cast<long long>(r.estado)));
    if (abriendo) enviarEstado(std::nullopt, "listo");
    enviar(mensajeJuego(r));
}

void Programa::vigilar(EsperarJuego esperar) {
    partida_ = Partida::jugando;
    partidaAsentada_ = false;
    const auto turno = ++turnoPartida_;
    if (entorno_.captura) narrar("jugando");
    enviarEstado("principal", "jugando");
    entorno_.hilo->publicarTras(juegoBreve, [yo = weak_from_this(), turno] {
        if (auto p = yo.lock(); p && p->turnoPartida_ == turno) p->partidaAsentada_ = true;
    });
    enSegundoPlano<std::optional<plataforma::FinHijo>>(
        [esperar = std::move(esperar)](std::stop_token parar) { return esperar(parar); },
        [turno](Programa& p, std::optional<std::optional<plataforma::FinHijo>> fin, std::exception_ptr) {
            // None: the launcher is quitting, and the game goes on without it.
            if (p.turnoPartida_ != turno || !fin || !*fin) return;
            p.finDePartida(**fin);
        });
}

void Programa::vigilarDeFuera() {
    partida_ = Partida::deFuera;
    const auto turno = ++turnoPartida_;
    if (entorno_.captura) narrar("el juego ya está abierto");
    enviarEstado("principal", "enmarcha");
    mirarDeFuera(turno);
}

void Programa::mirarDeFuera(std::uint64_t turno) {
    entorno_.hilo->publicarTras(cadaVistazo, [yo = weak_from_this(), turno] {
        auto p = yo.lock();
        if (!p || p->turnoPartida_ != turno) return;
        p->enSegundoPlano<bool>([I = p->instalador_](std::stop_token) { return I->juegoAbierto(); },
                                [turno](Programa& p, std::optional<bool> abierto, std::exception_ptr) {
                                    if (p.turnoPartida_ != turno) return;
                                    if (abierto.value_or(false)) return p.mirarDeFuera(turno);
                                    p.finDePartida(std::nullopt);
                                });
    });
}

void Programa::finDePartida(const std::optional<plataforma::FinHijo>& fin) {
    const bool propia = partida_ == Partida::jugando;
    partida_ = Partida::ninguna;
    ++turnoPartida_;
    std::string linea = propia ? "el juego terminó" : "el juego abierto fuera del lanzador terminó";
    if (fin && fin->senal) linea += formatoC(" por la señal %d", fin->senal);
    if (fin && fin->codigo) linea += formatoC(" con el código %d", fin->codigo);
    if (propia && fin && fin->bien() && !partidaAsentada_) linea += " nada más abrirse";
    anotar("jugar: " + linea);
    if (entorno_.captura) narrar(linea);
    enviarEstado("principal", "listo");
    // A game that crashed, or left at once, is said on the page: never a silent return.
    if (fin && !fin->bien())
        enviar({{"t", "aviso"}, {"clave", "juegoFallo"}});
    else if (propia && !partidaAsentada_)
        enviar({{"t", "aviso"}, {"clave", "juegoBreve"}});
    // Checks that came while the game ran changed nothing: one now, when one was left for now or
    // the last is old.
    if ((std::exchange(revisarTrasPartida_, false) || !revisionReciente_) && !ordenEnMarcha_ && !esperando_)
        revisar(true);
}

} // namespace brimharrow
