// The controller's life and its one entrance: creation, start-up, the page's commands dispatched to
// their handlers, messages to the page, the end.

#include "shell/programa.hpp"

#include <cstdio>

#include "gamesettings/pantalla_del_juego.hpp"
#include "net/red.hpp"
#include "platform/idiomas.hpp"
#include "shell/mensajes.hpp"
#include "shell/pagina.hpp"

namespace brimharrow {

namespace {

bool esTexto(const nlohmann::json& j, const char* clave) {
    auto it = j.find(clave);
    return it != j.end() && it->is_string();
}

} // namespace

std::shared_ptr<Programa> Programa::crear(Entorno entorno) {
    return std::shared_ptr<Programa>(new Programa(std::move(entorno)));
}

Programa::Programa(Entorno entorno) : entorno_(std::move(entorno)), trabajos_(entorno_.hilo) {
    if (!entorno_.google) entorno_.google = std::make_unique<Google>();
    if (!entorno_.idiomasPreferidos) entorno_.idiomasPreferidos = plataforma::idiomasPreferidos;
}

Programa::~Programa() {
    // The order's own stop callback cancels its installer; trabajos_ then joins every thread.
    if (instalador_) instalador_->cancelar();
}

void Programa::montar() {
    retomarMudanzaPendiente();
    instalador_ = Instalador::crear(carpeta(), entorno_.servidor, entorno_.juego);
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
    if (!c.is_object() || c.empty() || !esTexto(c, "a")) return;
    // The language may come with any command; it is stored before the command runs.
    if (esTexto(c, "idioma")) {
        const auto& i = c["idioma"].get_ref<const std::string&>();
        if (i == "es" || i == "en") entorno_.preferencias.poner("idioma", i);
    }
    const auto comando = comandoDe(c["a"].get_ref<const std::string&>());
    if (!comando) return;
    switch (*comando) {
    case Comando::listo:
        refrescar();
        return;
    case Comando::idioma:
        if (instalador_->versionInstalada()) {
            try {
                instalador_->ajustarJuego(idioma());
            } catch (const Fallo&) {
                // The game keeps its previous language; the page has nothing to show for it.
            }
        }
        return;
    case Comando::carpeta:
        // Not under an order, nor while the game of this folder runs.
        if (!ordenEnMarcha_ && partida_ == Partida::ninguna) elegirCarpeta();
        return;
    case Comando::instalar:
        orden(Orden::instalar);
        return;
    case Comando::reparar:
        orden(Orden::reparar);
        return;
    case Comando::reintentar:
        if (!ultimaOrden_) return refrescar();
        dejarDeEsperar(false);
        revisar();
        orden(*ultimaOrden_, true);
        return;
    case Comando::volver:
        dejarDeEsperar(true);
        ultimaOrden_.reset();
        enviarEstado("instalar");
        return;
    case Comando::cancelar:
        if (!esperando_) return;
        dejarDeEsperar(true);
        // An installed game can still be played; an install goes back to its screen, where what
        // it fetched so far shows as a partial install.
        if (instalador_->versionInstalada())
            enviarEstado("principal", "sinred");
        else
            enviarEstado("instalar");
        return;
    case Comando::limite: {
        auto bytes = c.find("bytes");
        if (bytes == c.end() || !bytes->is_number_integer()) return;
        const auto valor = bytes->get<std::int64_t>();
        if (valor < 0 || valor > limiteMaximo) return;
        ponerLimite(valor);
        return;
    }
    case Comando::pausa:
    case Comando::reanudar:
        instalador_->pausar(*comando == Comando::pausa);
        return;
    case Comando::jugar:
        jugar();
        return;
    case Comando::inicio: {
        if (!esTexto(c, "modo")) return;
        const auto& modo = c["modo"].get_ref<const std::string&>();
        if (modo != PantallaDelJuego::completa && modo != PantallaDelJuego::ventana) return;
        entorno_.preferencias.poner("pantalla", modo);
        PantallaDelJuego(entorno_.juego).poner(modo);
        enviarEstado();
        return;
    }
    case Comando::api:
        if (auto llamada = llamadaApi(c)) relevar(std::move(*llamada));
        return;
    case Comando::olvidar:
        entorno_.cuentas->olvidar();
        return;
    case Comando::google:
        if (esTexto(c, "cliente")) iniciarGoogle(c["cliente"].get<std::string>());
        return;
    case Comando::googleNo:
        entorno_.google->cancelar();
        return;
    case Comando::abrir:
        // Nothing to say when it shows; the page tells the player where the game is when it does not.
        entorno_.anfitrion->revelar(instalador_->app(), [enviar = mensajero()](bool ok) {
            if (!ok) enviar({{"t", "abrir"}, {"ok", false}});
        });
        return;
    case Comando::enlace:
        // The rule of a link followed in the window: only a web address leaves, only for the
        // player's browser, and at most one every 2 s.
        if (esTexto(c, "url")) {
            const auto& url = c["url"].get_ref<const std::string&>();
            if (pagina::destinoDe(url) == pagina::Destino::navegador) entorno_.anfitrion->seguirEnlace(url);
        }
        return;
    case Comando::vuelta:
        // Back at the window after a while: what it shows may be old news.
        if (!revisionReciente_ && !ordenEnMarcha_ && !esperando_) revisar(true);
        return;
    case Comando::minimizar:
        entorno_.anfitrion->minimizar();
        return;
    case Comando::cerrar:
        pedirCierre();
        return;
    case Comando::ocultar:
        // Keep downloading: the window goes, the order goes on and says when it is done. With no
        // order left to keep (it ended while the page asked), closing is just closing.
        if (!ordenEnMarcha_ && !esperando_) return entorno_.anfitrion->salir();
        anotar("ventana oculta: la orden sigue");
        entorno_.anfitrion->ocultar();
        return;
    case Comando::salir:
        // Stop and quit: the order is cancelled on the way out; what it fetched stays for next time.
        entorno_.anfitrion->salir();
        return;
    case Comando::quedarse: {
        auto si = c.find("si");
        if (si == c.end() || !si->is_boolean()) return;
        entorno_.preferencias.poner("quedarse", si->get<bool>() ? "si" : "no");
        enviarEstado();
        return;
    }
    case Comando::arrastrar:
        entorno_.anfitrion->arrastrar();
        return;
    case Comando::mudar:
        mudarJuego();
        return;
    case Comando::usar:
        if (carpetaPendiente_ && !ordenEnMarcha_)
            usarCarpeta(*std::exchange(carpetaPendiente_, std::nullopt));
        return;
    case Comando::desinstalar:
        desinstalarJuego();
        return;
    }
}

void Programa::pedirCierre() {
    if (ordenEnMarcha_ || esperando_) {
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
