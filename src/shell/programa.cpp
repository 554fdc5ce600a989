// The controller's life and its one entrance: creation, start-up, the page's commands bound to their
// handlers, messages to the page, the end.

#include "shell/programa.hpp"

#include <cstdio>
#include <utility>

#include "gamesettings/pantalla_del_juego.hpp"
#include "net/red.hpp"
#include "platform/idiomas.hpp"
#include "shell/mensajes.hpp"

namespace brimharrow {

std::shared_ptr<Programa> Programa::crear(Entorno entorno) {
    return std::shared_ptr<Programa>(new Programa(std::move(entorno)));
}

Programa::Programa(Entorno entorno)
    : entorno_(std::move(entorno)), trabajos_(entorno_.hilo),
      revisiones_(trabajos_, [this] { return intentarRevision(); }),
      relevo_(
          trabajos_,
          [cuentas = entorno_.cuentas](const LlamadaApi& l, std::stop_token parar) {
              return cuentas->api(l.metodo, l.ruta, l.cuerpo, parar);
          },
          [this](const LlamadaApi& l, const Respuesta& r) { responderLlamada(l, r); }),
      vigia_(trabajos_, situacion_),
      gestion_(trabajos_, entorno_.preferencias, [this](const std::string& linea) { anotar(linea); }),
      captura_(trabajos_, entorno_.anfitrion, entorno_.captura, entorno_.argumentos,
               [this](const std::string& linea) { narrar(linea); }) {
    if (!entorno_.google) entorno_.google = std::make_unique<Google>();
    if (!entorno_.idiomasPreferidos) entorno_.idiomasPreferidos = plataforma::idiomasPreferidos;
    atarComandos();
}

Programa::~Programa() {
    // The order's own stop callback cancels its installer; trabajos_ then joins every thread.
    if (instalador_) instalador_->cancelar();
}

void Programa::montar() {
    gestion_.retomar(CarpetaInstalacion(carpeta(), entorno_.juego));
    crearInstalador(carpeta());
    entorno_.servidor.red->limitar(limite());
    if (entorno_.captura) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        narrar("carpeta " + instalador_->carpeta().string() + " · instalada " +
               instalador_->versionInstalada().value_or("no"));
    }
    entorno_.anfitrion->cargar(entorno_.ui);
    if (!entorno_.captura) entorno_.anfitrion->mostrar();
}

void Programa::enviar(const nlohmann::json& mensaje) const {
    mensajero()(mensaje);
}

std::function<void(const nlohmann::json&)> Programa::mensajero() const {
    return [hilo = entorno_.hilo, anfitrion = std::weak_ptr<Anfitrion>(entorno_.anfitrion),
            anotar = entorno_.anotar](const nlohmann::json& m) {
        if (anotar)
            if (auto linea = lineaDeDiario(m)) anotar(*linea);
        auto script = scriptDeMensaje(m);
        if (!script) return;
        hilo->publicar([anfitrion, script = std::move(*script)] {
            if (auto a = anfitrion.lock()) a->evaluar(script);
        });
    };
}

void Programa::anotar(const std::string& linea) const {
    if (entorno_.anotar) entorno_.anotar(linea);
}

void Programa::narrar(const std::string& linea) const {
    if (entorno_.narrar)
        entorno_.narrar(linea);
    else
        std::printf("%s\n", linea.c_str());
}

void Programa::recibir(const nlohmann::json& c) {
    auto comando = leerComando(c);
    if (!comando) return;
    // The language may come with any command; it is stored before the command runs once the player
    // chose it: the page's choice ("idioma"), or a language other than the one the launcher goes by.
    // The page repeating the language of the desktop stores nothing, so another session in another
    // language is shown in its own.
    if (comando->idioma &&
        (std::holds_alternative<comando::Idioma>(comando->comando) || *comando->idioma != idioma()))
        entorno_.preferencias.poner("idioma", *comando->idioma);
    comandos_.despachar(comando->comando);
}

void Programa::atarComandos() {
    namespace c = comando;
    auto& t = comandos_;
    t.atar<c::Listo>([this](const c::Listo&) {
        if (std::exchange(recargada_, false)) return devolverEstado();
        refrescar();
        if (!std::exchange(mirando_, true)) mirarPorElJuego();
    });
    t.atar<c::Idioma>([this](const c::Idioma&) {
        if (!instalador_->versionInstalada()) return;
        try {
            instalador_->ajustarJuego(idioma());
        } catch (const Fallo&) {
            // The game keeps its previous language; the page has nothing to show for it.
        }
    });
    t.atar<c::Carpeta>([this](const c::Carpeta&) { elegirCarpeta(); });
    t.atar<c::Instalar>([this](const c::Instalar&) { orden(Orden::instalar, Motivo::jugador); });
    t.atar<c::Reparar>([this](const c::Reparar&) { orden(Orden::reparar, Motivo::jugador); });
    t.atar<c::Reintentar>([this](const c::Reintentar&) { reintentar(); });
    t.atar<c::Volver>([this](const c::Volver&) {
        situacion_.dejarDeEsperar();
        situacion_.olvidarOrden();
        enviarEstado("instalar");
    });
    t.atar<c::Cancelar>([this](const c::Cancelar&) {
        if (!situacion_.dejarDeEsperar()) return;
        // An installed game can still be played; an install goes back to its screen, where what
        // it fetched so far shows as a partial install.
        if (instalador_->versionInstalada())
            enviarEstado("principal", "sinred");
        else
            enviarEstado("instalar");
    });
    t.atar<c::Limite>([this](const c::Limite& l) { ponerLimite(l.bytes); });
    t.atar<c::Espejo>([this](const c::Espejo& e) { ponerEspejo(e.url); });
    t.atar<c::Pausa>([this](const c::Pausa&) { instalador_->pausar(true); });
    t.atar<c::Reanudar>([this](const c::Reanudar&) { instalador_->pausar(false); });
    t.atar<c::Jugar>([this](const c::Jugar&) { jugar(); });
    t.atar<c::Inicio>([this](const c::Inicio& i) {
        entorno_.preferencias.poner("pantalla", i.modo);
        PantallaDelJuego(entorno_.juego).poner(i.modo);
        enviarEstado();
    });
    t.atar<c::Api>([this](const c::Api& a) { relevo_.pedir(a.llamada); });
    t.atar<c::Olvidar>([this](const c::Olvidar&) { entorno_.cuentas->olvidar(); });
    t.atar<c::Google>([this](const c::Google& g) { iniciarGoogle(g.cliente); });
    t.atar<c::GoogleNo>([this](const c::GoogleNo&) { entorno_.google->cancelar(); });
    t.atar<c::Abrir>([this](const c::Abrir&) {
        // Nothing to say when it shows; the page tells the player where the game is when it does not.
        entorno_.anfitrion->revelar(instalador_->app(), [enviar = mensajero()](bool ok) {
            if (!ok) enviar({{"t", "abrir"}, {"ok", false}});
        });
    });
    // Only a web address reads as a link, and it opens at most one every 2 s.
    t.atar<c::Enlace>([this](const c::Enlace& e) { entorno_.anfitrion->seguirEnlace(e.url); });
    t.atar<c::Vuelta>([this](const c::Vuelta&) {
        // Back at the window after a while: what it shows may be old news. Free space, measured
        // again, is shown as it is now.
        if (situacion_.enReposo()) enviarEstado();
        buscarJuegoDeFuera();
        if (!revisiones_.reciente() && !situacion_.ordenEnMarcha() && !situacion_.esperando()) revisar(true);
    });
    t.atar<c::Minimizar>([this](const c::Minimizar&) { entorno_.anfitrion->minimizar(); });
    t.atar<c::Cerrar>([this](const c::Cerrar&) { pedirCierre(); });
    t.atar<c::Ocultar>([this](const c::Ocultar&) {
        // Keep downloading: the window goes, the order goes on and says when it is done. With no
        // order left to keep (it ended while the page asked), closing is just closing.
        if (!situacion_.ordenEnMarcha() && !situacion_.esperando()) return entorno_.anfitrion->salir();
        anotar("ventana oculta: la orden sigue");
        entorno_.anfitrion->ocultar();
    });
    // Stop and quit: the order is cancelled on the way out; what it fetched stays for next time.
    t.atar<c::Salir>([this](const c::Salir&) { entorno_.anfitrion->salir(); });
    t.atar<c::Quedarse>([this](const c::Quedarse& q) {
        entorno_.preferencias.poner("quedarse", q.si ? "si" : "no");
        enviarEstado();
    });
    t.atar<c::Arrastrar>([this](const c::Arrastrar&) { entorno_.anfitrion->arrastrar(); });
    t.atar<c::Mudar>([this](const c::Mudar&) { mudarJuego(); });
    t.atar<c::Usar>([this](const c::Usar&) {
        if (!situacion_.enReposo()) return;
        if (auto elegida = gestion_.tomarElegida()) usarCarpeta(*elegida);
    });
    t.atar<c::Desinstalar>([this](const c::Desinstalar&) { desinstalarJuego(); });
}

void Programa::pedirCierre() {
    if (situacion_.ordenEnMarcha() || situacion_.esperando()) {
        anotar("cerrar durante la orden: se pregunta");
        enviar({{"t", "cerrar"}});
        return;
    }
    entorno_.anfitrion->salir();
}

void Programa::terminar() {
    if (instalador_) instalador_->cancelar();
    trabajos_.terminar();
}

} // namespace brimharrow
