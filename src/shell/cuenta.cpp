// The page's account calls, relayed through the account client, and Google sign-in.

#include "shell/mensajes.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

void Programa::relevar(LlamadaApi llamada) {
    // One diagnostics line a call, when its answer is in: method, path without its query (a query may
    // carry a token) and status.
    const std::string que = "api #" + llamada.id.dump() + " " + llamada.metodo + " " +
                            llamada.ruta.substr(0, llamada.ruta.find('?'));
    const nlohmann::json id = llamada.id;
    enSegundoPlano<Respuesta>(
        [cuentas = entorno_.cuentas, llamada = std::move(llamada)](std::stop_token parar) {
            return cuentas->api(llamada.metodo, llamada.ruta, llamada.cuerpo, parar);
        },
        [id, que](Programa& p, std::optional<Respuesta> r, std::exception_ptr) {
            const Respuesta respuesta = r.value_or(Respuesta{});
            p.anotar(que + " " + std::to_string(respuesta.estado));
            p.enviar(mensajeApi(id, respuesta));
        });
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
            enPrincipal([url](Programa& p) { p.entorno_.anfitrion->abrirUrl(url); });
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
