// The install / update / repair run.

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "installer/ajustes.hpp"
#include "installer/catalogo.hpp"
#include "installer/enlaces.hpp"
#include "installer/estado_en_flujo.hpp"
#include "installer/instalador.hpp"
#include "installer/paralelo.hpp"
#include "net/peticion.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_memoria.hpp"
#include "platform/archivos.hpp"
#include "platform/cerrojo.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

constexpr const char* rutaEjecutable = "Contents/MacOS/Brimharrow";

// Reports a snapshot every 250 ms from its own thread until destroyed. Holds the installer weakly.
class Ticker {
  public:
    Ticker(std::weak_ptr<Instalador> inst, std::int64_t total, int totalArchivos)
        : hilo([inst = std::move(inst), total, totalArchivos](std::stop_token parar) {
              std::mutex m;
              std::condition_variable_any cv;
              while (!parar.stop_requested()) {
                  if (auto i = inst.lock(); i && i->alProgreso)
                      i->alProgreso(i->informe(i->modo(), total, totalArchivos));
                  std::unique_lock l(m);
                  cv.wait_for(l, parar, Ajustes::periodoTicker, [] { return false; });
              }
          }) {}

  private:
    std::jthread hilo;
};

// Whether a file can be opened and has at least one byte.
bool legibleNoVacio(const fs::path& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    char c;
    return f && f.get(c);
}

bool esCodigo(std::string_view ruta) {
    return ruta.starts_with("Contents/MacOS/") || ruta.starts_with("Contents/PlugIns/") ||
           ruta.ends_with(".dylib");
}

} // namespace

std::optional<ArchivoMan> ejecutableRemoto(const Servidor& servidor, const Manifiesto& m) {
    if (!m.ejecutable || m.ejecutable->ruta != rutaEjecutable) return std::nullopt;
    const std::string h = m.ejecutable->sha256.texto();
    if (h.size() != 64 || !std::all_of(h.begin(), h.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    // There when a HEAD of it gets a 200; anything else (no answer included) means it is not.
    try {
        Peticion p;
        p.url = servidor.en("descargas/archivos/" + h);
        p.metodo = Metodo::head;
        SumideroMemoria nada;
        pedirUnaVez(*servidor.red, std::move(p), nada);
    } catch (...) {
        return std::nullopt;
    }
    return m.ejecutable;
}

Entradas Instalador::comparar(const ListaArchivos& lista, const Huellas& cache,
                              const std::vector<std::optional<EstadoArchivo>>& vistos) {
    // What the fingerprint cache decides alone (every file of a game that is in place) is decided here
    // in one pass, in path order beside the cache's own; only the files that must be hashed go to
    // the parallel checks.
    Entradas faltan, porLeer;
    const fs::path carpetaApp = app();
    const OrdenDeRutas orden(lista);
    std::size_t pista = 0;
    std::int64_t enSitio = 0;
    int intactos = 0;
    for (std::size_t k = 0; k < orden.size(); ++k) {
        if (k % 4096 == 0 && cancelado()) throw Cancelado{};
        const std::uint32_t i = orden.indice(k);
        const ArchivoMan& a = lista[i];
        const auto observado = i < vistos.size() ? vistos[i] : estadoArchivo(carpetaApp / a.ruta);
        switch (juzgar(a, observado, cache.buscarDesde(a.ruta, pista))) {
        case Juicio::falta:
            faltan.push_back(&a);
            break;
        case Juicio::intacto:
            enSitio += a.tamano;
            ++intactos;
            break;
        case Juicio::leer:
            porLeer.push_back(&a);
            break;
        }
    }
    {
        std::lock_guard l(candado);
        hecho += enSitio;
        archivos += intactos;
    }
    // Largest first: the last files to start are the small ones, so no thread is left with a large
    // file while the others are done. Hashing is bound by the processors once the data is cached.
    std::stable_sort(porLeer.begin(), porLeer.end(),
                     [](const ArchivoMan* a, const ArchivoMan* b) { return a->tamano > b->tamano; });
    const std::size_t hilos = std::max<std::size_t>(Ajustes::comprobacionesALaVez, plataforma::nucleos());
    std::mutex m;
    bool completo = enParalelo(
        porLeer.size(), hilos,
        [&](std::size_t k, std::stop_token parar) {
            const ArchivoMan& a = *porLeer[k];
            if (contenidoCorrecto(carpetaApp, a, parar)) {
                sumarEnSitio(a.tamano);
            } else {
                std::lock_guard l(m);
                faltan.push_back(&a);
            }
        },
        [this] { return !cancelado(); });
    if (!completo) throw Cancelado{};
    return faltan;
}

plataforma::Cerrojo Instalador::tomarCarpeta() const {
    const fs::path archivo = estado(archivoCerrojo);
    std::error_code ec;
    auto cerrojo = plataforma::Cerrojo::tomar(archivo, ec);
    if (ec == std::errc::resource_unavailable_try_again) throw Fallo::enUso(carpeta_);
    if (!cerrojo) throw Fallo::disco(archivo, ec);
    return std::move(*cerrojo);
}

void Instalador::instalar(const std::string& idioma, bool reparar) {
    auto yo = shared_from_this(); // the run keeps its installer alive

    // ---- prep
    // One run per folder: a folder that does not exist yet is locked as soon as the run creates it,
    // before anything is written there.
    std::optional<plataforma::Cerrojo> cerrojo;
    std::error_code ec;
    if (fs::is_directory(carpeta_, ec)) cerrojo = tomarCarpeta();
    if (juegoAbierto()) throw Fallo::abierto();
    informar(Progreso{.modo = Fase::prep, .resta = -1, .porBajar = -1});
    // A repair trusts nothing kept in the folder, the manifest cache included.
    Manifiesto m = manifiestoRemoto(servidor_, carpeta_, !reparar);

    // The fingerprint cache is read (against the list, whose paths and digests its entries share; m
    // outlives it) while the walk below looks at the files: both only read the list, which nothing
    // changes until both are done.
    std::future<std::optional<Huellas>> cacheLeida;
    if (!reparar)
        cacheLeida = std::async(std::launch::async,
                                [this, &m] { return leerHuellas(estado("huellas.json"), &m.archivos); });

    // A link where the release has a file or a folder is not the release's content: it goes before
    // anything is read or written there, so nothing outside the install folder is ever touched. The
    // same look at each file is what the comparison and the fingerprint cache go by.
    std::vector<std::optional<EstadoArchivo>> vistos;
    {
        std::vector<std::string_view> mas{rutaEjecutable};
        if (m.ejecutable) mas.push_back(m.ejecutable->ruta);
        vistos = barrer(carpeta_, baseDelJuego(), m.archivos, mas, true).archivos;
        vistos.resize(m.archivos.size());
        (void)barrer(carpeta_, "Juego", {"Option.ini"}, true);
    }

    // ---- comp
    Huellas cache;
    if (cacheLeida.valid())
        if (auto h = cacheLeida.get()) cache = std::move(*h);

    bool ponerPrograma = false;
    if (std::none_of(m.archivos.begin(), m.archivos.end(),
                     [](const ArchivoMan& a) { return a.ruta == rutaEjecutable; })) {
        if (auto e = ejecutableRemoto(servidor_, m)) {
            m.archivos.push_back(*e);
        } else {
            ponerPrograma = true;
            if (!programaEmbebido() && !legibleNoVacio(ejecutable())) throw Fallo::programa();
        }
    }

    std::int64_t total = 0;
    for (const auto& a : m.archivos)
        total += a.tamano; // cannot overflow: checked when decoded
    const int totalArchivos = static_cast<int>(m.archivos.size());

    // A game folder this run makes holds nothing from an earlier one: no partial file to look for.
    const bool sinRestos = !fs::is_directory(fs::symlink_status(app(), ec));
    (void)plataforma::abrirDebajo(carpeta_, app().lexically_relative(carpeta_), true, ec);
    if (ec) throw Fallo::disco(app(), ec);
    if (!cerrojo) cerrojo = tomarCarpeta();

    fs::remove(estado("instalado.json"), ec);
    plataforma::escribirAtomico(estado("instalando.json"), "{}");

    {
        std::lock_guard l(candado);
        hecho = 0;
        archivos = 0;
        bajados = 0;
        _porBajar = -1;
        _rehechos = 0;
        ventana.clear();
        comoQuedaron.clear();
    }
    const auto bundlesViejos = bundlesSobrantes(m.archivos, app());

    Ticker ticker(weak_from_this(), total, totalArchivos);
    modo(Fase::comp);
    // From here on the list of entries does not change: the phases pass addresses into it along.
    Entradas faltan = comparar(m.archivos, cache, vistos);
    {
        std::lock_guard l(candado);
        _rehechos = static_cast<int>(faltan.size());
    }

    // ---- reusa
    modo(Fase::reusa);
    Entradas lista = reusar(faltan, app());
    // Old versions of large files give the blocks their new contents share with them.
    const auto planes = planear(lista, app(), cache);

    // ---- desc
    descargar(std::move(lista), app(), planes, sinRestos);

    // ---- fin
    modo(Fase::fin);
    informar(informe(Fase::fin, total, totalArchivos));
    // What the run wrote, by entry: the same list, in the order lookups by entry want.
    const Entradas escritos = porDireccion(std::move(faltan));
    for (std::size_t i = 0; i < m.archivos.size(); ++i) {
        const auto& a = m.archivos[i];
        if (!esCodigo(a.ruta)) continue;
        const bool yaEsta = i < vistos.size() && vistos[i] && vistos[i]->modo == 0755 &&
                            !std::binary_search(escritos.begin(), escritos.end(), &a, std::less<>());
        if (!yaEsta) permisosEn(carpetaDe(carpeta_, app(), a.ruta), a.ruta, 0755);
    }
    if (ponerPrograma) instalarPrograma(reparar);
    borrarSobrantes(m);
    for (const auto& b : bundlesViejos)
        borrarDebajo(carpeta_, app(), b.lexically_relative(app()).generic_string());
    ajustarJuego(idioma);

    // The files must be on disk before the marker and the fingerprint cache vouch for them: after a
    // power cut a file could otherwise keep its recorded size and time and lose its data.
    if (!escritos.empty() || ponerPrograma)
        if (auto e = plataforma::volcarVolumen(app())) throw Fallo::disco(app(), e);

    const std::string marca = codificar(Marca{m.version, fechaIso8601Ahora()});
    if (auto e = plataforma::escribirAtomico(estado("instalado.json"), marca))
        throw Fallo::disco(estado("instalado.json"), e);
    guardarHuellas(m, vistos, escritos, reparar ? nullptr : &cache);
    fs::remove(estado("instalando.json"), ec);
    informar(informe(Fase::fin, total, totalArchivos));
}

} // namespace brimharrow
