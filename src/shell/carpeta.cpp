// The install folder: another one chosen (and the installer that goes with it), the game moved there,
// or removed.

#include "installer/carpeta_instalacion.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"
#include "shell/textos_escritorio.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// The folder itself when it exists, otherwise its nearest parent that does.
fs::path existente(fs::path carpeta) {
    std::error_code ec;
    while (!fs::is_directory(carpeta, ec)) {
        auto padre = carpeta.parent_path();
        if (padre.empty() || padre == carpeta) break;
        carpeta = std::move(padre);
    }
    return carpeta;
}

} // namespace

void Programa::elegirCarpeta() {
    // Not under an order, Play or the game of this folder running.
    if (!situacion_.enReposo()) return;
    const auto& textos = textosEscritorio(idioma());
    PedidoCarpeta pedido{
        .titulo = instalador_->versionInstalada() ? textos.moverTitulo : textos.elegirTitulo,
        .aceptar = textos.elegir,
        .cancelar = textos.cancelar,
        .inicio = existente(instalador_->carpeta()),
    };
    entorno_.anfitrion->elegirCarpeta(
        pedido, trabajos_.atado(std::function<void(std::optional<fs::path>)>(
                    [this](std::optional<fs::path> elegida) { carpetaElegida(elegida); })));
}

void Programa::carpetaElegida(const std::optional<fs::path>& elegida) {
    if (!elegida || !elegida->is_absolute()) return;
    // An order that started while the chooser was open keeps its folder: swapping the installer
    // under it would report one folder's run as the other's.
    if (!situacion_.enReposo()) return;
    const fs::path c = carpetaDeJuego(*elegida, entorno_.juego);
    // With a game installed, another folder may be where it should go: the page asks.
    if (c != instalador_->carpeta() && instalador_->versionInstalada())
        return enviar(gestion_.preguntar(instalador_->instalacion(), c, ocupa()));
    usarCarpeta(c);
}

void Programa::usarCarpeta(const fs::path& c) {
    // A wait belongs to the folder it was for.
    situacion_.dejarDeEsperar();
    entorno_.preferencias.poner("carpeta", c.string());
    crearInstalador(c);
    ocupaJuego_.reset();
    refrescar();
}

void Programa::mudarJuego() {
    if (!situacion_.enReposo()) return;
    const auto destino = gestion_.tomarElegida();
    if (!destino) return;
    const fs::path origen = instalador_->carpeta();
    situacion_.gestionar(Cambio::mudanza);
    entorno_.anfitrion->ordenEnCurso(textosEscritorio(idioma()).moviendo);
    auto piso = std::make_shared<PisoProgreso>();
    gestion_.mudar(
        instalador_->instalacion(), *destino, man_.value_or(Manifiesto{}),
        [yo = weak_from_this(), piso, enviar = mensajero()](const Progreso& pr) {
            if (yo.expired()) return;
            auto m = mensajeProgreso(piso->aplicar(pr));
            m["orden"] = "mover";
            enviar(m);
        },
        [this, destino = *destino](std::exception_ptr error) {
            situacion_.terminarGestion();
            ocupaJuego_.reset();
            entorno_.anfitrion->ordenEnCurso(std::nullopt);
            if (error) {
                if (!esCancelado(error)) enviar(mensajeError(error));
                return;
            }
            crearInstalador(destino);
            enviarEstado("principal", "listo");
            enviar({{"t", "aviso"}, {"clave", "mudado"}, {"ruta", abreviar(destino)}});
        });
}

void Programa::desinstalarJuego() {
    if (!situacion_.enReposo() || !instalador_->juegoPresente()) return;
    situacion_.gestionar(Cambio::desinstalacion);
    gestion_.desinstalar(instalador_->instalacion(),
                         [this](std::int64_t liberados, std::exception_ptr error) {
                             situacion_.terminarGestion();
                             ocupaJuego_.reset();
                             if (error) {
                                 enviar(mensajeError(error));
                                 return;
                             }
                             situacion_.olvidarOrden();
                             enviarEstado("instalar");
                             enviar({{"t", "aviso"}, {"clave", "desinstalado"}, {"bytes", liberados}});
                         });
}

} // namespace brimharrow
