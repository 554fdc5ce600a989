// The snapshot mode: the page settles, an optional script runs in it, a picture is saved, the
// launcher quits. The script (--guion) runs in the window as well.

#include "platform/archivos.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

namespace {

using std::chrono::milliseconds;

milliseconds enMilisegundos(double segundos) {
    // Negative, NaN and absurd delays come from the command line as strtod reads it.
    if (!(segundos > 0)) return milliseconds(0);
    if (segundos > 86400.0 * 365) segundos = 86400.0 * 365;
    return milliseconds(static_cast<std::int64_t>(segundos * 1000.0 + 0.5));
}

// The file named after the first "--guion", if there is one and it follows.
std::optional<std::string> rutaGuion(const std::vector<std::string>& argumentos) {
    for (std::size_t i = 0; i < argumentos.size(); ++i)
        if (argumentos[i] == "--guion") {
            if (i + 1 < argumentos.size()) return argumentos[i + 1];
            return std::nullopt;
        }
    return std::nullopt;
}

} // namespace

void Programa::alCargar() {
    programarCaptura();
}

void Programa::programarCaptura() {
    std::weak_ptr<Programa> yo = weak_from_this();
    auto evaluar = [yo](std::string script) {
        return [yo, script = std::move(script)] {
            if (auto p = yo.lock()) p->entorno_.anfitrion->evaluar(script);
        };
    };
    // The script runs in the window too: tests of the real window act through the page with it.
    if (auto ruta = rutaGuion(entorno_.argumentos))
        if (auto texto = plataforma::leerArchivo(*ruta))
            entorno_.hilo->publicarTras(milliseconds(1000), evaluar(std::move(*texto)));
    if (!entorno_.captura) return;
    const auto espera = enMilisegundos(entorno_.captura->segundos);
    entorno_.hilo->publicarTras(espera, evaluar("quieto()"));
    entorno_.hilo->publicarTras(espera + milliseconds(3000), [yo] {
        auto p = yo.lock();
        if (!p) return;
        p->entorno_.anfitrion->capturar([yo](Imagen imagen) {
            if (auto p = yo.lock()) p->guardarCaptura(imagen);
        });
    });
}

void Programa::guardarCaptura(const Imagen& imagen) {
    // A page that navigates twice schedules two pictures; the first one ends the run.
    if (capturada_) return;
    capturada_ = true;
    const auto& archivo = entorno_.captura->archivo;
    if (!imagen.png) {
        narrar("sin captura: " +
               (imagen.error.empty() ? std::string("la vista no dio imagen") : imagen.error));
    } else if (auto ec = plataforma::escribirAtomico(archivo, *imagen.png)) {
        narrar("sin captura: no se pudo escribir " + archivo + ": " + ec.message());
    } else {
        narrar("captura " + archivo);
    }
    entorno_.anfitrion->salir();
}

} // namespace brimharrow
