#include "shell/modo_captura.hpp"

#include "platform/archivos.hpp"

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

void Instantanea::alCargar() {
    if (auto ruta = rutaGuion(argumentos_))
        if (auto texto = plataforma::leerArchivo(*ruta))
            fondo_.tras(milliseconds(1000),
                        [this, script = std::move(*texto)] { anfitrion_->evaluar(script); });
    if (!captura_) return;
    const auto espera = enMilisegundos(captura_->segundos);
    fondo_.tras(espera, [this] { anfitrion_->evaluar("quieto()"); });
    fondo_.tras(espera + milliseconds(3000), [this] {
        anfitrion_->capturar(
            fondo_.atado(std::function<void(Imagen)>([this](Imagen imagen) { guardar(imagen); })));
    });
}

void Instantanea::guardar(const Imagen& imagen) {
    // A page that navigates twice schedules two pictures; the first one ends the run.
    if (capturada_) return;
    capturada_ = true;
    const auto& archivo = captura_->archivo;
    if (!imagen.png) {
        narrar_("sin captura: " +
                (imagen.error.empty() ? std::string("la vista no dio imagen") : imagen.error));
    } else if (auto ec = plataforma::escribirAtomico(archivo, *imagen.png)) {
        narrar_("sin captura: no se pudo escribir " + archivo + ": " + ec.message());
    } else {
        narrar_("captura " + archivo);
    }
    anfitrion_->salir();
}

} // namespace brimharrow
