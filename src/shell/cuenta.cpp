// The page's account calls, answered as the relay hands them back, and Google sign-in.

#include <algorithm>

#include "shell/mensajes.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

namespace {

// The diagnostics line of a call: method and path without its query (a query may carry a token),
// both cut short, and the status.
std::string lineaDeLlamada(const LlamadaApi& l, std::int64_t estado) {
    const std::string ruta = l.ruta.substr(0, std::min(l.ruta.find('?'), std::size_t{200}));
    return "api #" + l.id.dump() + " " + l.metodo.substr(0, 16) + " " + ruta + " " + std::to_string(estado);
}

} // namespace

void Programa::responderLlamada(const LlamadaApi& llamada, const Respuesta& respuesta) {
    anotar(lineaDeLlamada(llamada, respuesta.estado));
    enviar(mensajeApi(llamada.id, respuesta));
}

void Programa::iniciarGoogle(const std::string& cliente) {
    // The sign-in calls back on its own queue; everything it asks of the window happens on the main
    // thread, and only while the controller exists.
    auto enPrincipal = [hilo = entorno_.hilo, yo = weak_from_this()](std::function<void(Programa&)> fn) {
        hilo->publicar([yo, fn = std::move(fn)] {
            if (auto p = yo.lock()) fn(*p);
        });
    };
    entorno_.google->iniciar(
        cliente, idioma(),
        [enPrincipal](const std::string& url) {
            // No browser started: the page shows the address for the player to copy into one.
            enPrincipal([url](Programa& p) {
                if (!p.entorno_.anfitrion->abrirUrl(url)) p.enviar({{"t", "navegador"}, {"url", url}});
            });
        },
        [enPrincipal](nlohmann::json resultado) {
            enPrincipal([resultado = std::move(resultado)](Programa& p) {
                p.enviar(mensajeGoogle(resultado));
                // After a success the launcher comes back to the front, over the browser.
                if (resultado.value("ok", false) == true) p.entorno_.anfitrion->mostrar();
            });
        });
}

} // namespace brimharrow
