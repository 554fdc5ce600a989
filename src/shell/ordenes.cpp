// Update checks and orders: what the launcher does by itself once the page is ready, and the
// installs, updates and repairs the page asks for, one at a time.

#include <algorithm>
#include <utility>

#include "installer/catalogo.hpp"
#include "net/documento.hpp"
#include "net/red.hpp"
#include "platform/formato_c.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"
#include "shell/textos_escritorio.hpp"

namespace brimharrow {

namespace {

// The release notes document is a few lines per release.
constexpr std::size_t limiteNovedades = 4u << 20;

} // namespace

void Programa::refrescar() {
    if (avisoAlEmpezar_) enviar(*std::exchange(avisoAlEmpezar_, std::nullopt));
    if (instalador_->versionInstalada()) {
        enviarEstado("principal", "consultando");
    } else if (instalador_->instalacionInterrumpida()) {
        enviarEstado("principal", "trabajando");
        orden(Orden::instalar);
    } else {
        enviarEstado("instalar");
    }
    revisar();
}

void Programa::revisar(bool periodica) {
    auto I = instalador_;
    // Only an installed game's folder keeps the manifest.
    std::optional<std::filesystem::path> carpeta;
    if (I->versionInstalada()) carpeta = I->carpeta();
    enSegundoPlano<Manifiesto>(
        [servidor = I->servidor(), juego = I->juego(), carpeta](std::stop_token parar) {
            return manifiestoRemoto(servidor, juego, carpeta, true, parar);
        },
        [I, periodica](Programa& p, std::optional<Manifiesto> m, std::exception_ptr error) {
            if (!m) {
                // The next check comes in its time. A launcher left open says nothing of a check it
                // could not make: what is on screen is still true.
                (void)p.programarRevision();
                if (periodica) return;
                return p.falloAlRevisar(error);
            }
            p.man_ = *m;
            p.revisado();
            if (p.ordenEnMarcha_) return p.pedirNovedades(m->version);
            // Never an update under a running game: it is checked again when the game ends.
            if (p.partida_ != Partida::ninguna) {
                p.revisarTrasPartida_ = true;
                p.enviarEstado();
                return p.pedirNovedades(m->version);
            }
            if (I->versionInstalada()) return p.comprobarRapido(I, *m);
            p.enviarEstado();
            p.pedirNovedades(m->version);
        });
}

void Programa::revisado() {
    revisado_ =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    revisionReciente_ = true;
    const auto turno = programarRevision();
    entorno_.hilo->publicarTras(revisionVieja, [yo = weak_from_this(), turno] {
        if (auto p = yo.lock(); p && p->turnoRevision_ == turno) p->revisionReciente_ = false;
    });
}

std::uint64_t Programa::programarRevision(std::optional<std::uint64_t> turno) {
    if (!turno) turno = ++turnoRevision_;
    entorno_.hilo->publicarTras(cadaRevision, [yo = weak_from_this(), turno = *turno] {
        auto p = yo.lock();
        // Another check since: the next one is counted from it.
        if (!p || p->turnoRevision_ != turno) return;
        // Busy with an order, waiting for the network or the game running: the check waits for
        // its next turn.
        if (p->partida_ != Partida::ninguna) p->revisarTrasPartida_ = true;
        if (p->ordenEnMarcha_ || p->esperando_ || p->partida_ != Partida::ninguna)
            return (void)p->programarRevision(turno);
        p->revisar(true);
    });
    return *turno;
}

void Programa::comprobarRapido(const std::shared_ptr<Instalador>& I, const Manifiesto& m) {
    const auto inicio = std::chrono::steady_clock::now();
    // The game's files, and whether the game runs (started elsewhere): nothing is changed under it.
    struct Vista {
        bool enOrden, abierto;
    };
    enSegundoPlano<Vista>(
        [I, m](std::stop_token) {
            return Vista{!I->necesitaActualizar(m.version) && I->comprobacionRapida(m), I->juegoAbierto()};
        },
        [I, inicio, version = m.version](Programa& p, std::optional<Vista> vista, std::exception_ptr) {
            // The check itself never fails; a surprise counts as "something to fix".
            const bool enOrden = vista && vista->enOrden;
            if (vista && vista->abierto && !p.ordenEnMarcha_ && p.instalador_ == I &&
                p.partida_ == Partida::ninguna && !p.lanzando_) {
                p.revisarTrasPartida_ = true;
                p.vigilarDeFuera();
                return p.pedirNovedades(version);
            }
            if (p.entorno_.captura) {
                const std::chrono::duration<double> s = std::chrono::steady_clock::now() - inicio;
                p.narrar(formatoC("comprobación rápida: %s en %.2f s",
                                  enOrden ? "todo en orden" : "hay algo que arreglar", s.count()));
            }
            if (!p.ordenEnMarcha_ && p.instalador_ == I && p.partida_ == Partida::ninguna) {
                if (enOrden) {
                    p.enviarEstado(std::nullopt, "listo");
                } else {
                    p.enviarEstado();
                    p.orden(Orden::actualizar);
                }
            }
            p.pedirNovedades(version);
        });
}

void Programa::falloAlRevisar(const std::exception_ptr& error) {
    if (ordenEnMarcha_) return;
    if (instalador_->versionInstalada())
        enviarEstado(std::nullopt, "sinred");
    else if (!esCancelado(error))
        enviar(mensajeError(error));
}

void Programa::pedirNovedades(const std::string& version) {
    enSegundoPlano<nlohmann::json>(
        [servidor = entorno_.servidor, version](std::stop_token parar) -> nlohmann::json {
            auto notas = decodificar<Novedades>(
                documento(*servidor.red, servidor.en("descargas/novedades.json"), limiteNovedades, parar));
            if (!notas) return nullptr;
            return mensajeNovedades(version, *notas).value_or(nullptr);
        },
        [](Programa& p, std::optional<nlohmann::json> m, std::exception_ptr) {
            // Notes are a courtesy: no notes, no message.
            if (m && !m->is_null()) p.enviar(*m);
        });
}

void Programa::orden(Orden orden, bool otraVez) {
    // One order at a time, and none under a running game.
    if (ordenEnMarcha_ || partida_ != Partida::ninguna) return;
    if (esperando_) dejarDeEsperar(false);
    const std::string nombre = nombreOrden(orden);
    if (entorno_.captura) narrar("orden " + nombre);
    anotar("orden " + nombre);
    ultimaOrden_ = orden;
    ordenEnMarcha_ = true;
    entorno_.anfitrion->ordenEnCurso(textosEscritorio(idioma()).mientras(orden));
    std::weak_ptr<Programa> yo = weak_from_this();
    if (!otraVez || !piso_) piso_ = std::make_shared<PisoProgreso>();
    // What the page calls it: an update that finds the release already installed mends files.
    const bool arreglo = orden == Orden::actualizar && man_ && instalador_->versionInstalada() &&
                         !instalador_->necesitaActualizar(man_->version);
    const char* titulo = arreglo ? nombreOrden(Orden::reparar) : nombreOrden(orden);
    instalador_->alProgreso = [yo, piso = piso_, enviar = mensajero(), titulo](const Progreso& pr) {
        if (yo.expired()) return;
        auto m = mensajeProgreso(piso->aplicar(pr));
        m["orden"] = titulo;
        enviar(m);
    };
    enSegundoPlano<bool>(
        [I = instalador_, idioma = idioma(), reparar = orden == Orden::reparar](std::stop_token parar) {
            // Quitting stops the run as a cancellation: it ends without a word to the page.
            std::stop_callback alParar(parar, [I] { I->cancelar(); });
            I->instalar(idioma, reparar);
            return true;
        },
        [orden](Programa& p, std::optional<bool>, std::exception_ptr error) { p.finDeOrden(orden, error); });
}

void Programa::finDeOrden(Orden orden, std::exception_ptr error) {
    ordenEnMarcha_ = false;
    ocupaJuego_.reset();
    entorno_.anfitrion->ordenEnCurso(std::nullopt);
    const auto& textos = textosEscritorio(idioma());
    if (!error) {
        esperas_ = 0;
        const std::string linea = std::string("terminó ") + nombreOrden(orden) + ": " +
                                  instalador_->versionInstalada().value_or("?");
        if (entorno_.captura) narrar(linea);
        anotar(linea);
        // The update Play asked for first: the game starts now.
        const bool luegoJugar = std::exchange(jugarTras_, false) && orden == Orden::actualizar;
        enviarEstado("principal", luegoJugar ? "abriendo" : "listo");
        if (orden == Orden::reparar)
            enviar({{"t", "aviso"}, {"clave", "reparado"}, {"archivos", instalador_->archivosRehechos()}});
        if (luegoJugar) {
            abriendo_ = true;
            return lanzar();
        }
        if (!entorno_.anfitrion->enfocada()) {
            const auto [titulo, texto] =
                textos.fin(orden, true, instalador_->versionInstalada().value_or("?"));
            entorno_.anfitrion->avisar(titulo, texto);
        }
        return;
    }
    // Play waits for no failed update: the page shows what happened, and Play is there again.
    jugarTras_ = false;
    // Cancelled: the launcher is quitting (or the installer was replaced); nothing to tell.
    if (esCancelado(error)) return;
    try {
        std::rethrow_exception(error);
    } catch (const Fallo& f) {
        if (f.sinConexion()) return esperarRed(f);
    } catch (...) {
    }
    esperas_ = 0;
    enviar(mensajeError(error));
    // A wait for the network is no failure: the order goes on by itself.
    if (!entorno_.anfitrion->enfocada()) {
        const auto [titulo, texto] = textos.fin(orden, false, "");
        entorno_.anfitrion->avisar(titulo, texto);
        entorno_.anfitrion->pedirAtencion();
    }
}

std::chrono::seconds Programa::pausaDeEspera(int esperas) {
    if (esperas >= 6) return std::chrono::seconds(60);
    return std::chrono::seconds(2 << std::max(0, esperas - 1));
}

void Programa::esperarRed(const Fallo& fallo) {
    ++esperas_;
    esperando_ = true;
    const auto pausa = pausaDeEspera(esperas_);
    const auto turno = ++turnoEspera_;
    anotar("espera " + std::to_string(pausa.count()) + " s: " + fallo.detalle());
    if (entorno_.captura) narrar("esperando la red " + std::to_string(pausa.count()) + " s");
    enviar(mensajeEspera(pausa, fallo));
    entorno_.hilo->publicarTras(pausa, [yo = weak_from_this(), turno] {
        auto p = yo.lock();
        if (!p || !p->esperando_ || p->turnoEspera_ != turno || !p->ultimaOrden_) return;
        p->dejarDeEsperar(false);
        p->revisar();
        p->orden(*p->ultimaOrden_, true);
    });
}

void Programa::dejarDeEsperar(bool olvidar) {
    esperando_ = false;
    ++turnoEspera_;
    if (olvidar) esperas_ = 0;
}

} // namespace brimharrow
