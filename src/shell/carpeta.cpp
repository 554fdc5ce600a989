// The folder chooser: another install folder, and the installer that goes with it.

#include "shell/programa.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

void Programa::elegirCarpeta() {
    if (ordenEnMarcha_) return;
    std::weak_ptr<Programa> yo = weak_from_this();
    entorno_.anfitrion->elegirCarpeta([yo](std::optional<fs::path> elegida) {
        if (auto p = yo.lock()) p->carpetaElegida(elegida);
    });
}

void Programa::carpetaElegida(const std::optional<fs::path>& elegida) {
    if (!elegida || !elegida->is_absolute()) return;
    // An order that started while the chooser was open keeps its folder: swapping the installer
    // under it would report one folder's run as the other's.
    if (ordenEnMarcha_) return;
    const fs::path c = carpetaDeJuego(*elegida);
    entorno_.preferencias.poner("carpeta", c.string());
    instalador_ = Instalador::crear(c, entorno_.servidor);
    refrescar();
}

} // namespace brimharrow
