// The folder chooser: another install folder, and the installer that goes with it.

#include "installer/carpeta_instalacion.hpp"
#include "installer/mudanza.hpp"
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
    if (ordenEnMarcha_) return;
    const auto& textos = textosEscritorio(idioma());
    PedidoCarpeta pedido{
        .titulo = textos.elegirTitulo,
        .aceptar = textos.elegir,
        .cancelar = textos.cancelar,
        .inicio = existente(instalador_->carpeta()),
    };
    std::weak_ptr<Programa> yo = weak_from_this();
    entorno_.anfitrion->elegirCarpeta(pedido, [yo](std::optional<fs::path> elegida) {
        if (auto p = yo.lock()) p->carpetaElegida(elegida);
    });
}

void Programa::carpetaElegida(const std::optional<fs::path>& elegida) {
    if (!elegida || !elegida->is_absolute()) return;
    // An order that started while the chooser was open keeps its folder: swapping the installer
    // under it would report one folder's run as the other's.
    if (ordenEnMarcha_) return;
    const fs::path c = carpetaDeJuego(*elegida, entorno_.juego);
    // With a game installed, another folder may be where it should go: the page asks.
    if (c != instalador_->carpeta() && instalador_->versionInstalada()) {
        carpetaPendiente_ = c;
        nlohmann::json m{{"t", "eleccion"},
                         {"ruta", abreviar(c)},
                         {"juego", CarpetaInstalacion(c, entorno_.juego).tieneInstalacion()}};
        // What would refuse a move there, told before the player asks for one.
        if (const auto no = impedimentoParaMudar(instalador_->instalacion(), c, ocupa());
            no && no->motivo != "juego") {
            m["motivo"] = no->motivo;
            if (no->motivo == "espacio") {
                m["necesita"] = no->necesita;
                m["libre"] = no->libre;
            }
        }
        enviar(m);
        return;
    }
    usarCarpeta(c);
}

void Programa::usarCarpeta(const fs::path& c) {
    entorno_.preferencias.poner("carpeta", c.string());
    instalador_ = Instalador::crear(c, entorno_.servidor, entorno_.juego);
    ocupaJuego_.reset();
    refrescar();
}

} // namespace brimharrow
