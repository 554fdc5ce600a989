#include "installer/corrida.hpp"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "installer/ajustes.hpp"
#include "installer/barrido.hpp"
#include "installer/catalogo.hpp"
#include "installer/comparacion.hpp"
#include "installer/descargador.hpp"
#include "installer/enlaces.hpp"
#include "installer/instalador.hpp"
#include "installer/origen_contenidos.hpp"
#include "installer/planificador_bloques.hpp"
#include "installer/programa_embebido.hpp"
#include "installer/reutilizacion.hpp"
#include "installer/sobrantes.hpp"
#include "net/mando.hpp"
#include "net/peticion.hpp"
#include "net/sumidero_memoria.hpp"
#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Reports a snapshot every 250 ms from its own thread until destroyed. Holds the installer weakly.
class Ticker {
  public:
    explicit Ticker(std::weak_ptr<Instalador> inst)
        : hilo([inst = std::move(inst)](std::stop_token parar) {
              std::mutex m;
              std::condition_variable_any cv;
              while (!parar.stop_requested()) {
                  if (auto i = inst.lock(); i && i->alProgreso) i->alProgreso(i->informe());
                  std::unique_lock l(m);
                  cv.wait_for(l, parar, Ajustes::periodoTicker, [] { return false; });
              }
          }) {}

  private:
    std::jthread hilo;
};

void informar(const Instalador& inst, const Progreso& p) {
    if (inst.alProgreso) inst.alProgreso(p);
}

// Whether a file can be opened and has at least one byte.
bool legibleNoVacio(const fs::path& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    char c;
    return f && f.get(c);
}

// The executable entry the server can serve when the manifest's list lacks it.
std::optional<ArchivoMan> ejecutableRemoto(const OrigenContenidos& origen, const Juego& juego,
                                           const Manifiesto& m) {
    if (!m.ejecutable || m.ejecutable->ruta != juego.ejecutable) return std::nullopt;
    const std::string h = m.ejecutable->sha256.texto();
    if (h.size() != 64 || !std::all_of(h.begin(), h.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    // There when a HEAD of it gets a 200; anything else (no answer included) means it is not.
    try {
        Peticion p;
        p.metodo = Metodo::head;
        SumideroMemoria nada;
        origen.pedirUnaVez(h, OrigenContenidos::Pieza::contenido, std::move(p), nada);
    } catch (...) {
        return std::nullopt;
    }
    return m.ejecutable;
}

} // namespace

void Corrida::correr(Instalador& instalador, Mando& mando, const std::string& idioma, bool reparar) {
    const CarpetaInstalacion& carpeta = instalador.instalacion();
    const Servidor& servidor = instalador.servidor();
    const Juego& juego = carpeta.juego();
    const fs::path app = carpeta.app();
    // The run's one cancellation: the group's, which its transfers follow too.
    const std::stop_token parar = mando.parada();
    {
        // What this run brings, from nothing: a run that fails before its plan brought nothing.
        std::lock_guard l(candado);
        bajados_ = 0;
    }

    // ---- prep
    // One run per folder: a folder that does not exist yet is locked as soon as the run creates it,
    // before anything is written there.
    std::optional<plataforma::Cerrojo> cerrojo;
    std::error_code ec;
    if (fs::is_directory(carpeta.ruta(), ec)) cerrojo = carpeta.tomarCerrojo();
    if (carpeta.juegoAbierto()) throw Fallo::abierto();
    informar(instalador, Progreso{.modo = Fase::prep, .resta = -1, .porBajar = -1});
    // A repair trusts nothing kept in the folder, the manifest cache included.
    VersionPublicada publicada = versionPublicada(servidor, juego, carpeta.ruta(), !reparar);
    Manifiesto m = std::move(publicada.manifiesto);
    // The contents come from the player's mirrors, the release's and the release server. Their block
    // indexes must be the ones the manifest binds; the old versions' own, the ones the release before
    // bound.
    OrigenContenidos::Indices indices = m.indices;
    indices.merge(publicada.indicesAnteriores);
    const OrigenContenidos origen(servidor, juego, std::move(indices), publicada.espejos);
    {
        std::lock_guard l(candado);
        fuentes_ = origen.fuentes();
    }

    // The fingerprint cache is read (against the list, whose paths and digests its entries share; m
    // outlives it) while the walk below looks at the files: both only read the list, which nothing
    // changes until both are done.
    std::future<std::optional<Huellas>> cacheLeida;
    if (!reparar)
        cacheLeida =
            std::async(std::launch::async, [&carpeta, &m] { return carpeta.leerHuellas(&m.archivos); });

    // A link where the release has a file or a folder is not the release's content: it goes before
    // anything is read or written there, so nothing outside the install folder is ever touched. The
    // same look at each file is what the comparison and the fingerprint cache go by.
    std::vector<std::optional<EstadoArchivo>> vistos;
    {
        std::vector<std::string_view> mas{juego.ejecutable};
        if (m.ejecutable) mas.push_back(m.ejecutable->ruta);
        vistos = barrer(carpeta.ruta(), juego.base(), m.archivos, mas, true).archivos;
        vistos.resize(m.archivos.size());
        (void)barrer(carpeta.ruta(), juego.carpeta, {juego.ajustes}, true);
    }

    // ---- comp
    Huellas cache;
    if (cacheLeida.valid())
        if (auto h = cacheLeida.get()) cache = std::move(*h);

    bool ponerPropio = false;
    if (std::none_of(m.archivos.begin(), m.archivos.end(),
                     [&juego](const ArchivoMan& a) { return a.ruta == juego.ejecutable; })) {
        if (auto e = ejecutableRemoto(origen, juego, m)) {
            m.archivos.push_back(*e);
        } else {
            ponerPropio = true;
            if (!ProgramaEmbebido::delLanzador() && !legibleNoVacio(carpeta.ejecutable()))
                throw Fallo::programa();
        }
    }

    std::int64_t total = 0;
    for (const auto& a : m.archivos)
        total += a.tamano; // cannot overflow: checked when decoded
    const int totalArchivos = static_cast<int>(m.archivos.size());

    // A game folder this run makes holds nothing from an earlier one: no partial file to look for.
    const bool sinRestos = !fs::is_directory(fs::symlink_status(app, ec));
    (void)plataforma::abrirDebajo(carpeta.ruta(), app.lexically_relative(carpeta.ruta()), true, ec);
    if (ec) throw Fallo::disco(app, ec);
    if (!cerrojo) cerrojo = carpeta.tomarCerrojo();

    carpeta.empezarInstalacion();
    empezar(total, totalArchivos);
    // From here on the list of entries does not change: the phases pass addresses into it along.
    const Sobrantes sobrantes(carpeta, m.archivos);
    const auto bundlesViejos = sobrantes.bundles();

    Ticker ticker(instalador.weak_from_this());
    modo(Fase::comp);
    const Comparacion comparacion(carpeta, m.archivos);
    Entradas faltan = comparacion.faltan(cache, vistos, *this, parar);
    rehechos(static_cast<int>(faltan.size()));

    // ---- reusa
    modo(Fase::reusa);
    Entradas lista = Reutilizacion(carpeta, *this, parar).reusar(faltan);
    // Old versions of large files give the blocks their new contents share with them; a disk that
    // cannot hold the files anyway fails first, before any index is fetched.
    comprobarEspacio(carpeta, lista, sinRestos);
    const PlanesBloques planes = PlanificadorBloques(carpeta, origen, parar).planear(lista, cache);

    // ---- desc
    Descargador(carpeta, origen, *this, mando).descargar(std::move(lista), planes, sinRestos);

    // ---- fin
    modo(Fase::fin);
    informar(instalador, instalador.informe());
    // What the run wrote, by entry: the same list, in the order lookups by entry want.
    const Entradas escritos = porDireccion(std::move(faltan));
    for (std::size_t i = 0; i < m.archivos.size(); ++i) {
        const auto& a = m.archivos[i];
        if (!juego.esCodigo(a.ruta)) continue;
        const bool yaEsta = i < vistos.size() && vistos[i] && vistos[i]->modo == 0755 &&
                            !std::binary_search(escritos.begin(), escritos.end(), &a, std::less<>());
        if (!yaEsta) permisosEn(carpetaDe(carpeta.ruta(), app, a.ruta), a.ruta, 0755);
    }
    if (ponerPropio) ponerPrograma(carpeta, reparar);
    sobrantes.borrar(sobrantes.deCodigo());
    sobrantes.borrar(bundlesViejos);
    carpeta.ajustarJuego(idioma);

    // The files must be on disk before the marker and the fingerprint cache vouch for them: after a
    // power cut a file could otherwise keep its recorded size and time and lose its data.
    if (!escritos.empty() || ponerPropio)
        if (auto e = plataforma::volcarVolumen(app)) throw Fallo::disco(app, e);

    carpeta.marcarInstalada(m.version);
    comparacion.guardarHuellas(vistos, escritos, reparar ? nullptr : &cache, this);
    carpeta.instalacionTerminada();
    informar(instalador, instalador.informe());
}

void Corrida::empezar(std::int64_t total, int totalArchivos) {
    std::lock_guard l(candado);
    total_ = total;
    totalArchivos_ = totalArchivos;
    hecho_ = 0;
    archivos_ = 0;
    bajados_ = 0;
    porBajar_ = -1;
    rehechos_ = 0;
    ventana_.clear();
    comoQuedaron_.clear();
}

Fase Corrida::modo() const {
    std::lock_guard l(candado);
    return modo_;
}

void Corrida::modo(Fase valor) {
    std::lock_guard l(candado);
    modo_ = valor;
}

Progreso Corrida::informe(Instante ahora) const {
    using Segundos = std::chrono::duration<double>;
    Progreso p;
    std::shared_ptr<const Fuentes> fuentes;
    {
        std::lock_guard l(candado);
        auto& v = ventana_;
        const Instante limite = ahora - std::chrono::seconds(4);
        while (v.size() > 2 && v.front().first < limite)
            v.pop_front();

        p.modo = modo_;
        if (!v.empty() && Segundos(v.back().first - v.front().first).count() > 0.4) {
            const double lapso = std::max(Segundos(v.back().first - v.front().first).count(),
                                          Segundos(ahora - v.front().first).count());
            p.vel = static_cast<double>(v.back().second - v.front().second) / lapso;
            p.resta = p.vel > 1000 ? static_cast<double>(total_ - hecho_) / p.vel : -1;
        }
        p.hecho = std::clamp<std::int64_t>(hecho_, 0, total_);
        p.total = total_;
        p.totalArchivos = totalArchivos_;
        p.archivos = archivos_;
        p.porBajar = porBajar_;
        fuentes = fuentes_;
    }
    // Asked outside the run's lock: the sources keep their own.
    if (fuentes && fuentes->hayEspejos()) {
        const Fuentes::Entregando e = fuentes->entregando(ahora);
        p.propios = e.propias;
        p.espejos = e.espejos;
    }
    return p;
}

void Corrida::sumarBajados(std::int64_t recibidos, std::int64_t nuevos, Instante ahora) {
    std::lock_guard l(candado);
    hecho_ += nuevos;
    bajados_ += recibidos;
    ventana_.emplace_back(ahora, bajados_);
}

void Corrida::sumarEnSitio(std::int64_t bytes, int archivos) {
    std::lock_guard l(candado);
    hecho_ += bytes;
    archivos_ += archivos;
}

void Corrida::empezarDescargas(std::int64_t porBajar, std::int64_t yaEnDisco) {
    std::lock_guard l(candado);
    porBajar_ = porBajar;
    hecho_ += yaEnDisco;
}

void Corrida::archivoHecho(const ArchivoMan& archivo, std::int64_t contados,
                           const std::optional<struct stat>& visto) {
    std::lock_guard l(candado);
    hecho_ += archivo.tamano - contados;
    archivos_ += 1;
    if (visto) comoQuedaron_.emplace_back(&archivo, estadoDe(*visto).mtime);
}

void Corrida::descargasTerminadas() {
    std::lock_guard l(candado);
    std::stable_sort(comoQuedaron_.begin(), comoQuedaron_.end(),
                     [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
}

std::optional<double> Corrida::comoQuedo(const ArchivoMan* archivo) const {
    std::lock_guard l(candado);
    auto q = std::upper_bound(comoQuedaron_.begin(), comoQuedaron_.end(), archivo,
                              [](const ArchivoMan* x, const auto& e) { return std::less<>()(x, e.first); });
    if (q != comoQuedaron_.begin() && std::prev(q)->first == archivo) return std::prev(q)->second;
    return std::nullopt;
}

void Corrida::vaciarVentana() {
    std::lock_guard l(candado);
    ventana_.clear();
}

void Corrida::rehechos(int n) {
    std::lock_guard l(candado);
    rehechos_ = n;
}

int Corrida::rehechos() const {
    std::lock_guard l(candado);
    return rehechos_;
}

std::int64_t Corrida::hecho() const {
    std::lock_guard l(candado);
    return hecho_;
}

int Corrida::archivos() const {
    std::lock_guard l(candado);
    return archivos_;
}

std::int64_t Corrida::bajados() const {
    std::lock_guard l(candado);
    return bajados_;
}

} // namespace brimharrow
