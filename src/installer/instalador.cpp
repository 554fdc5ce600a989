#include "installer/instalador.hpp"

#include "installer/comparacion.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

std::shared_ptr<Instalador> Instalador::crear(fs::path carpeta, Servidor servidor, Juego juego) {
    return std::shared_ptr<Instalador>(
        new Instalador(std::move(carpeta), std::move(servidor), std::move(juego)));
}

void Instalador::instalar(const std::string& idioma, bool reparar) {
    auto yo = shared_from_this(); // the run keeps its installer alive
    corrida_.correr(*this, mando_, idioma, reparar);
}

void Instalador::pausar(bool valor) {
    if (valor) corrida_.vaciarVentana();
    // Held, not cancelled: what the server already sent waits in the connections, and a short pause
    // costs no byte. Resumed, they go on where they were.
    mando_.retener(valor);
}

bool Instalador::pausado() const {
    return mando_.retenido();
}

void Instalador::cancelar() {
    mando_.cancelar();
}

Progreso Instalador::informe() const {
    Progreso p = corrida_.informe();
    p.pausado = pausado();
    return p;
}

bool Instalador::comprobacionRapida(const Manifiesto& m) const {
    return Comparacion(instalacion_, m.archivos).rapida();
}

} // namespace brimharrow
