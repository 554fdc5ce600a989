// Managing the install from the settings: the game moved to another folder, or removed; and a move
// that a crash or a kill cut short, finished or rolled back at the next start.

#include "installer/desinstalacion.hpp"
#include "installer/mudanza.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"
#include "shell/textos_escritorio.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

void Programa::retomarMudanzaPendiente() {
    const fs::path origen = carpeta();
    try {
        const auto retomada = retomarMudanza({origen, entorno_.juego});
        if (!retomada) return;
        anotar(std::string("mudanza retomada: ") +
               (retomada->completa ? "terminada en " : "deshecha, sigue en ") +
               (retomada->completa ? retomada->destino : origen).string());
        if (retomada->completa) {
            entorno_.preferencias.poner("carpeta", retomada->destino.string());
            olvidarMudanza(origen);
        }
        avisoAlEmpezar_ = nlohmann::json{{"t", "aviso"},
                                         {"clave", retomada->completa ? "mudado" : "noMudado"},
                                         {"ruta", abreviar(retomada->completa ? retomada->destino : origen)}};
    } catch (const std::exception& e) {
        // Another launcher holds a folder, or a step failed: the journal stays for the next start.
        anotar(std::string("mudanza pendiente: ") + e.what());
    }
}

void Programa::mudarJuego() {
    if (!carpetaPendiente_ || ordenEnMarcha_) return;
    const fs::path destino = *std::exchange(carpetaPendiente_, std::nullopt);
    const fs::path origen = instalador_->carpeta();
    anotar("mudanza a " + destino.string());
    ordenEnMarcha_ = true;
    entorno_.anfitrion->ordenEnCurso(textosEscritorio(idioma()).moviendo);
    auto piso = std::make_shared<PisoProgreso>();
    OpcionesMudanza opciones{.copiar = false,
                             .alProgreso =
                                 [yo = weak_from_this(), piso, enviar = mensajero()](const Progreso& pr) {
                                     if (!yo.expired()) enviar(mensajeProgreso(piso->aplicar(pr)));
                                 },
                             .parar = {}};
    enSegundoPlano<bool>(
        [desde = instalador_->instalacion(), destino, m = man_.value_or(Manifiesto{}),
         opciones](std::stop_token parar) mutable {
            opciones.parar = parar;
            mudar(desde, destino, m, opciones);
            return true;
        },
        [origen, destino](Programa& p, std::optional<bool>, std::exception_ptr error) {
            p.ordenEnMarcha_ = false;
            p.ocupaJuego_.reset();
            p.entorno_.anfitrion->ordenEnCurso(std::nullopt);
            if (error) {
                if (esCancelado(error)) return;
                p.enviar(mensajeError(error));
                return;
            }
            // The preference follows the game once it is whole in its new folder, and only then is
            // the move forgotten: a start in between finds it complete and follows it too.
            p.entorno_.preferencias.poner("carpeta", destino.string());
            olvidarMudanza(origen);
            p.anotar("mudanza terminada: " + destino.string());
            p.instalador_ = Instalador::crear(destino, p.entorno_.servidor, p.entorno_.juego);
            p.enviarEstado("principal", "listo");
            p.enviar({{"t", "aviso"}, {"clave", "mudado"}, {"ruta", abreviar(destino)}});
        });
}

void Programa::desinstalarJuego() {
    if (ordenEnMarcha_ || !instalador_->juegoPresente()) return;
    anotar("desinstalar " + instalador_->carpeta().string());
    ordenEnMarcha_ = true;
    enSegundoPlano<std::int64_t>(
        [carpeta = instalador_->instalacion()](std::stop_token) { return desinstalar(carpeta); },
        [](Programa& p, std::optional<std::int64_t> liberados, std::exception_ptr error) {
            p.ordenEnMarcha_ = false;
            p.ocupaJuego_.reset();
            if (error) {
                p.enviar(mensajeError(error));
                return;
            }
            p.ultimaOrden_.reset();
            p.enviarEstado("instalar");
            p.enviar({{"t", "aviso"}, {"clave", "desinstalado"}, {"bytes", liberados.value_or(0)}});
        });
}

} // namespace brimharrow
