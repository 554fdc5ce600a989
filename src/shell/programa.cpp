#include "shell/programa.hpp"

#include <cstdio>

#include "accounts/api.hpp"
#include "accounts/lanzamiento.hpp"
#include "gamesettings/pantalla_del_juego.hpp"
#include "platform/idiomas.hpp"
#include "shell/mensajes.hpp"

namespace brimharrow {

namespace {

// How long quitting waits for a cancelled order to let go of its files.
constexpr auto esperaAlSalir = std::chrono::seconds(5);

bool esTexto(const nlohmann::json& j, const char* clave) {
    auto it = j.find(clave);
    return it != j.end() && it->is_string();
}

} // namespace

std::shared_ptr<Programa> Programa::crear(Entorno entorno) {
    return std::shared_ptr<Programa>(new Programa(std::move(entorno)));
}

Programa::Programa(Entorno entorno) : entorno_(std::move(entorno)) {
    if (!entorno_.cuentas) entorno_.cuentas = Cuentas::compartida();
    if (!entorno_.google) entorno_.google = std::make_unique<Google>();
    if (!entorno_.idiomasPreferidos) entorno_.idiomasPreferidos = plataforma::idiomasPreferidos;
}

Programa::~Programa() {
    // An order still running keeps its own installer; its outcome finds no controller.
    if (tarea_ && instalador_) instalador_->cancelar();
}

void Programa::montar() {
    instalador_ = Instalador::crear(carpeta());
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

Mensajero Programa::mensajero() const {
    return [hilo = entorno_.hilo, anfitrion = std::weak_ptr<Anfitrion>(entorno_.anfitrion),
            anotar = entorno_.anotar](nlohmann::json m) {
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
    if (esTexto(c, "idioma")) {
        const auto& i = c["idioma"].get_ref<const std::string&>();
        if (i == "es" || i == "en") entorno_.preferencias.poner("idioma", i);
    }
    const auto& a = c["a"].get_ref<const std::string&>();
    if (a == "listo") {
        refrescar();
    } else if (a == "idioma") {
        if (instalador_->versionInstalada()) {
            try {
                instalador_->ajustarJuego(idioma());
            } catch (const Fallo&) {
                // The game keeps its previous language; the page has nothing to show for it.
            }
        }
    } else if (a == "carpeta") {
        if (!tarea_) elegirCarpeta();
    } else if (a == "instalar" || a == "reparar") {
        orden(a);
    } else if (a == "reintentar") {
        if (!ultimaOrden_) {
            refrescar();
        } else {
            revisar();
            orden(*ultimaOrden_);
        }
    } else if (a == "volver") {
        ultimaOrden_.reset();
        enviarEstado("instalar");
    } else if (a == "pausa" || a == "reanudar") {
        instalador_->pausar(a == "pausa");
    } else if (a == "jugar") {
        jugar();
    } else if (a == "inicio") {
        if (!esTexto(c, "modo")) return;
        const auto& modo = c["modo"].get_ref<const std::string&>();
        if (modo != PantallaDelJuego::completa && modo != PantallaDelJuego::ventana) return;
        entorno_.preferencias.poner("pantalla", modo);
        PantallaDelJuego::poner(modo);
        enviarEstado();
    } else if (a == "api") {
        Mensajero enviar = mensajero();
        if (entorno_.anotar) {
            // One line a call, when its answer is in: method, path without its query (a query may
            // carry a token) and status.
            const std::string ruta = esTexto(c, "ruta") ? c["ruta"].get<std::string>() : "";
            const std::string metodo = esTexto(c, "metodo") ? c["metodo"].get<std::string>() : "";
            const std::string que = "api #" + c.value("id", nlohmann::json()).dump() + " " + metodo + " " +
                                    ruta.substr(0, ruta.find('?'));
            enviar = [enviar, anotar = entorno_.anotar, que](nlohmann::json m) {
                anotar(que + " " + m.value("estado", nlohmann::json()).dump());
                enviar(std::move(m));
            };
        }
        comandoApi(entorno_.cuentas, c, std::move(enviar));
    } else if (a == "olvidar") {
        entorno_.cuentas->olvidar();
    } else if (a == "google") {
        if (!esTexto(c, "cliente")) return;
        auto anfitrion = std::weak_ptr<Anfitrion>(entorno_.anfitrion);
        auto hilo = entorno_.hilo;
        auto enPrincipal = [hilo, anfitrion](std::function<void(Anfitrion&)> fn) {
            hilo->publicar([anfitrion, fn = std::move(fn)] {
                if (auto a = anfitrion.lock()) fn(*a);
            });
        };
        entorno_.google->iniciar(
            c["cliente"].get<std::string>(), idioma(),
            [enPrincipal](const std::string& url) { enPrincipal([url](Anfitrion& a) { a.abrirUrl(url); }); },
            avisoPagina(mensajero(), [enPrincipal] { enPrincipal([](Anfitrion& a) { a.mostrar(); }); }));
    } else if (a == "google_no") {
        entorno_.google->cancelar();
    } else if (a == "abrir") {
        entorno_.anfitrion->revelar(instalador_->app());
    } else if (a == "minimizar") {
        entorno_.anfitrion->minimizar();
    } else if (a == "cerrar") {
        entorno_.anfitrion->salir();
    } else if (a == "arrastrar") {
        entorno_.anfitrion->arrastrar();
    }
}

void Programa::jugar() {
    PedidoJuego pedido;
    pedido.instalador = instalador_;
    if (man_) pedido.versionManifiesto = man_->version;
    pedido.pantallaPreferida = entorno_.preferencias.leer("pantalla");
    pedido.captura = entorno_.captura.has_value();
    SalidasJuego salidas;
    salidas.enviar = mensajero();
    salidas.salir = [hilo = entorno_.hilo, anfitrion = std::weak_ptr<Anfitrion>(entorno_.anfitrion),
                     anotar = entorno_.anotar] {
        if (anotar) anotar("jugar: juego abierto");
        hilo->publicar([anfitrion] {
            if (auto a = anfitrion.lock()) a->salir();
        });
    };
    brimharrow::jugar(entorno_.cuentas, std::move(pedido), std::move(salidas));
}

void Programa::terminar() {
    if (instalador_) instalador_->cancelar();
    if (tarea_) tarea_->fin.wait_for(esperaAlSalir);
}

} // namespace brimharrow
