// Update checks and orders: what the launcher does by itself once the page is ready, and the
// installs, updates and repairs the page asks for, one at a time.

#include <algorithm>
#include <chrono>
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
    if (auto aviso = gestion_.tomarAviso()) enviar(*aviso);
    if (instalador_->versionInstalada()) {
        enviarEstado("principal", "consultando");
    } else if (instalador_->instalacionInterrumpida()) {
        orden(Orden::instalar, Motivo::lanzador, Informe{"principal", "trabajando"});
    } else {
        enviarEstado("instalar");
    }
    revisar();
}

void Programa::devolverEstado() {
    anotar("página cargada de nuevo: se le devuelve el estado");
    const bool instalada = instalador_->versionInstalada().has_value();
    std::optional<std::string> juego;
    if (situacion_.es<situacion::Jugando>())
        juego = "jugando";
    else if (situacion_.es<situacion::DeFuera>())
        juego = "enmarcha";
    else if (situacion_.es<situacion::Lanzando>())
        juego = "abriendo";
    else if (instalada)
        juego = "listo";
    // The report names the order that runs or waits, whose screen the page then shows.
    enviarEstado(instalada ? "principal" : "instalar", juego);
    if (situacion_.esperando() && espera_) {
        nlohmann::json m = *espera_;
        const auto resta =
            std::chrono::ceil<std::chrono::seconds>(finEspera_ - std::chrono::steady_clock::now());
        m["segundos"] = std::max<std::int64_t>(0, resta.count());
        enviar(m);
    }
    if (man_) pedirNovedades(man_->version);
}

void Programa::revisar(bool periodica) {
    auto I = instalador_;
    // Only an installed game's folder keeps the manifest.
    std::optional<std::filesystem::path> carpeta;
    if (I->versionInstalada()) carpeta = I->carpeta();
    trabajos_.lanzar<Manifiesto>(
        [servidor = I->servidor(), juego = I->juego(), carpeta](std::stop_token parar) {
            return manifiestoRemoto(servidor, juego, carpeta, true, parar);
        },
        [this, I, periodica](std::optional<Manifiesto> m, std::exception_ptr error) {
            if (!m) {
                // The next check comes in its time. A launcher left open says nothing of a check it
                // could not make: what is on screen is still true.
                revisiones_.fallida();
                if (periodica) return;
                return falloAlRevisar(error);
            }
            man_ = *m;
            revisado();
            if (situacion_.ordenEnMarcha()) return pedirNovedades(m->version);
            // Never an update under a running game: it is checked again when the game ends.
            if (situacion_.juegoEnMarcha()) {
                revisiones_.dejarParaDespues();
                enviarEstado();
                return pedirNovedades(m->version);
            }
            if (I->versionInstalada()) return comprobarRapido(I, *m);
            enviarEstado();
            pedirNovedades(m->version);
        });
}

bool Programa::intentarRevision() {
    // Busy with an order, waiting for the network or the game running: the check waits for its next
    // turn; one that the game held back is made when it ends.
    if (situacion_.juegoEnMarcha()) revisiones_.dejarParaDespues();
    if (situacion_.ordenEnMarcha() || situacion_.esperando() || situacion_.juegoEnMarcha()) return false;
    revisar(true);
    return true;
}

void Programa::revisado() {
    revisiones_.hecha(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

void Programa::comprobarRapido(const std::shared_ptr<Instalador>& I, const Manifiesto& m) {
    const auto inicio = std::chrono::steady_clock::now();
    // The game's files, and whether the game runs (started elsewhere): nothing is changed under it.
    struct Vista {
        bool enOrden, abierto;
    };
    trabajos_.lanzar<Vista>(
        [I, m](std::stop_token) {
            return Vista{!I->necesitaActualizar(m.version) && I->comprobacionRapida(m), I->juegoAbierto()};
        },
        [this, I, inicio, version = m.version](std::optional<Vista> vista, std::exception_ptr) {
            // What it found is for the folder it looked at (whatever installer now stands for it), and
            // only while nothing else runs.
            const bool vale = instalador_->carpeta() == I->carpeta() && situacion_.es<situacion::Libre>();
            if (vista && vista->abierto && vale) {
                revisiones_.dejarParaDespues();
                vigilarDeFuera(*situacion_.deFuera());
                return pedirNovedades(version);
            }
            // The check itself never fails; a surprise counts as "something to fix".
            const bool enOrden = vista && vista->enOrden;
            if (entorno_.captura) {
                const std::chrono::duration<double> s = std::chrono::steady_clock::now() - inicio;
                narrar(formatoC("comprobación rápida: %s en %.2f s",
                                enOrden ? "todo en orden" : "hay algo que arreglar", s.count()));
            }
            if (vale) {
                if (enOrden)
                    enviarEstado(std::nullopt, "listo");
                else
                    orden(Orden::actualizar, Motivo::lanzador, Informe{});
            }
            pedirNovedades(version);
        });
}

void Programa::falloAlRevisar(const std::exception_ptr& error) {
    if (situacion_.ordenEnMarcha()) return;
    if (instalador_->versionInstalada())
        enviarEstado(std::nullopt, "sinred");
    else if (!esCancelado(error))
        enviar(mensajeError(error));
}

void Programa::pedirNovedades(const std::string& version) {
    notasDe_ = version;
    trabajos_.lanzar<nlohmann::json>(
        [servidor = entorno_.servidor, documento = entorno_.juego.documentoNovedades,
         version](std::stop_token parar) -> nlohmann::json {
            auto notas = decodificar<Novedades>(
                brimharrow::documento(*servidor.red, servidor.en(documento), limiteNovedades, parar));
            if (!notas) return nullptr;
            return mensajeNovedades(version, *notas).value_or(nullptr);
        },
        [this](std::optional<nlohmann::json> m, std::exception_ptr) {
            // Notes are a courtesy: no notes, no message.
            if (m && !m->is_null()) enviar(*m);
        });
}

void Programa::orden(Orden orden, Motivo motivo, std::optional<Informe> informe) {
    // What the page calls it: an update that finds the release already installed mends files.
    const bool arreglo = orden == Orden::actualizar && man_ && instalador_->versionInstalada() &&
                         !instalador_->necesitaActualizar(man_->version);
    const Orden titulo = arreglo ? Orden::reparar : orden;
    // One order at a time, and none while Play is under way or the game runs.
    const bool otraVez = motivo == Motivo::reintento;
    const bool empieza = situacion_.empezarOrden(orden, titulo, motivo).has_value();
    if (informe) enviarEstado(informe->pantalla, informe->juego);
    if (!empieza) return;
    // Sources the player changed while something ran are taken now, before the run holds the installer.
    renovarFuentes();
    const std::string nombre = nombreOrden(orden);
    if (entorno_.captura) narrar("orden " + nombre);
    anotar("orden " + nombre);
    entorno_.anfitrion->ordenEnCurso(textosEscritorio(idioma()).mientras(orden));
    if (!otraVez || !piso_) piso_ = std::make_shared<PisoProgreso>();
    instalador_->alProgreso = [yo = weak_from_this(), piso = piso_, enviar = mensajero(),
                               nombre = nombreOrden(titulo)](const Progreso& pr) {
        if (yo.expired()) return;
        auto m = mensajeProgreso(piso->aplicar(pr));
        m["orden"] = nombre;
        enviar(m);
    };
    trabajos_.lanzar<bool>(
        [I = instalador_, idioma = idioma(), reparar = orden == Orden::reparar](std::stop_token parar) {
            // Quitting stops the run as a cancellation: it ends without a word to the page.
            std::stop_callback alParar(parar, [I] { I->cancelar(); });
            I->instalar(idioma, reparar);
            return true;
        },
        [this, orden](std::optional<bool>, std::exception_ptr error) { finDeOrden(orden, error); });
}

void Programa::finDeOrden(Orden orden, std::exception_ptr error) {
    const auto* enOrden = situacion_.si<situacion::EnOrden>();
    const bool porSiSolo =
        enOrden && (enOrden->motivo == Motivo::lanzador || enOrden->motivo == Motivo::reintento);
    ocupaJuego_.reset();
    entorno_.anfitrion->ordenEnCurso(std::nullopt);
    const auto& textos = textosEscritorio(idioma());
    if (!error) {
        rechazo_.reset();
        // The game is as the server says as of now: "last checked" is the end of the order.
        revisado();
        situacion_.terminarOrden(true);
        const std::string linea = std::string("terminó ") + nombreOrden(orden) + ": " +
                                  instalador_->versionInstalada().value_or("?");
        if (entorno_.captura) narrar(linea);
        anotar(linea);
        // The update Play asked for first: the game starts now.
        const bool luegoJugar = situacion_.es<situacion::Lanzando>();
        enviarEstado("principal", luegoJugar ? "abriendo" : "listo");
        // The notes follow the version in place, whatever order brought it.
        if (auto v = instalador_->versionInstalada(); v && *v != notasDe_) pedirNovedades(*v);
        if (orden == Orden::reparar)
            enviar({{"t", "aviso"}, {"clave", "reparado"}, {"archivos", instalador_->archivosRehechos()}});
        // An update the launcher made by itself says so; one before Play ends with the game.
        if (orden == Orden::actualizar && porSiSolo && !luegoJugar)
            enviar({{"t", "aviso"},
                    {"clave", "actualizado"},
                    {"version", instalador_->versionInstalada().value_or("")}});
        if (luegoJugar) return lanzar();
        if (!entorno_.anfitrion->enfocada()) {
            const auto [titulo, texto] =
                textos.fin(orden, true, instalador_->versionInstalada().value_or("?"));
            entorno_.anfitrion->avisar(titulo, texto);
        }
        return;
    }
    // Cancelled: the launcher is quitting (or the installer was replaced); nothing to tell.
    if (esCancelado(error)) {
        situacion_.terminarOrden(false);
        return;
    }
    bool sinEspacio = false;
    try {
        std::rethrow_exception(error);
    } catch (const Fallo& f) {
        // Play waits for no update that waits: the order goes on by itself, Play is there again.
        if (f.sinConexion()) return esperarRed(f);
        if (f.caso() == Fallo::Caso::espacio) {
            rechazo_ = f.necesarios();
            sinEspacio = true;
        }
    } catch (...) {
    }
    // Play waits for no failed update: the page shows what happened, and Play is there again.
    situacion_.terminarOrden(false);
    enviar(mensajeError(error));
    // The page words a lack of room with the state's figures: the refusal's, free space measured now.
    if (sinEspacio) enviarEstado();
    // A wait for the network is no failure: the order goes on by itself.
    if (!entorno_.anfitrion->enfocada()) {
        const auto [titulo, texto] = textos.fin(orden, false, "");
        entorno_.anfitrion->avisar(titulo, texto);
        entorno_.anfitrion->pedirAtencion();
    }
}

void Programa::esperarRed(const Fallo& fallo) {
    // A try that brought bytes had the server back: the pauses start again from the shortest.
    const auto vez = situacion_.esperarRed(instalador_->corrida().bajados() > 0);
    if (!vez) return;
    const auto& espera = *situacion_.si<situacion::Esperando>();
    const auto pausa = pausaDeEspera(espera.esperas);
    anotar("espera " + std::to_string(pausa.count()) + " s: " + fallo.detalle());
    if (entorno_.captura) narrar("esperando la red " + std::to_string(pausa.count()) + " s");
    espera_ = mensajeEspera(pausa, fallo, nombreOrden(espera.titulo));
    finEspera_ = std::chrono::steady_clock::now() + pausa;
    enviar(*espera_);
    trabajos_.tras(pausa, [this, vez = *vez] {
        if (situacion_.vigente(vez)) reintentar();
    });
}

void Programa::reintentar() {
    const auto ultima = situacion_.ultimaOrden();
    if (!ultima) return refrescar();
    revisar();
    orden(*ultima, Motivo::reintento);
}

} // namespace brimharrow
