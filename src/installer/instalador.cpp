#include "installer/instalador.hpp"

#include <algorithm>

#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

std::shared_ptr<Instalador> Instalador::crear(fs::path carpeta, Servidor servidor, Juego juego) {
    return std::shared_ptr<Instalador>(
        new Instalador(std::move(carpeta), std::move(servidor), std::move(juego)));
}

void Instalador::pausar(bool valor) {
    if (valor) {
        std::lock_guard l(candado);
        ventana.clear();
    }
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

bool Instalador::cancelado() const {
    return mando_.cancelado();
}

Fase Instalador::modo() const {
    std::lock_guard l(candado);
    return _modo;
}

void Instalador::modo(Fase valor) {
    std::lock_guard l(candado);
    _modo = valor;
}

Progreso Instalador::informe(Fase modo, std::int64_t total, int totalArchivos, Instante ahora) const {
    using Segundos = std::chrono::duration<double>;
    std::lock_guard l(candado);
    auto& v = ventana;
    const Instante limite = ahora - std::chrono::seconds(4);
    while (v.size() > 2 && v.front().first < limite)
        v.pop_front();

    Progreso p;
    p.modo = modo;
    if (!v.empty() && Segundos(v.back().first - v.front().first).count() > 0.4) {
        const double lapso = std::max(Segundos(v.back().first - v.front().first).count(),
                                      Segundos(ahora - v.front().first).count());
        p.vel = static_cast<double>(v.back().second - v.front().second) / lapso;
        p.resta = p.vel > 1000 ? static_cast<double>(total - hecho) / p.vel : -1;
    }
    p.hecho = std::min(total, hecho);
    p.total = total;
    p.totalArchivos = totalArchivos;
    p.archivos = archivos;
    p.pausado = mando_.retenido();
    p.porBajar = _porBajar;
    return p;
}

void Instalador::sumarBajados(std::int64_t recibidos, std::int64_t nuevos, Instante ahora) {
    std::lock_guard l(candado);
    hecho += nuevos;
    bajados += recibidos;
    ventana.emplace_back(ahora, bajados);
}

void Instalador::sumarEnSitio(std::int64_t tamano) {
    std::lock_guard l(candado);
    hecho += tamano;
    archivos += 1;
}

std::int64_t Instalador::espacioLibre() const {
    std::error_code ec;
    fs::path p = fs::absolute(carpeta_, ec);
    if (ec) p = carpeta_;
    while (!fs::exists(p, ec) && std::distance(p.begin(), p.end()) >= 2)
        p = p.parent_path();
    auto libre = plataforma::espacioDisponible(p);
    return libre.value_or(0);
}

std::int64_t Instalador::hechoActual() const {
    std::lock_guard l(candado);
    return hecho;
}

int Instalador::archivosRehechos() const {
    std::lock_guard l(candado);
    return _rehechos;
}

int Instalador::archivosActuales() const {
    std::lock_guard l(candado);
    return archivos;
}

std::int64_t Instalador::bajadosActuales() const {
    std::lock_guard l(candado);
    return bajados;
}

} // namespace brimharrow
