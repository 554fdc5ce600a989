#pragma once
// The installer bound to one install folder: the install / update / repair run, its counters and
// flags, and the operations on the game folder that the rest of the launcher uses.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fallos/fallo.hpp"
#include "installer/barrido.hpp"
#include "installer/cola.hpp"
#include "installer/plan_bloques.hpp"
#include "juego/juego.hpp"
#include "net/mando.hpp"
#include "net/servidor.hpp"
#include "platform/cerrojo.hpp"
#include "platform/debajo.hpp"
#include "registros/huella.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

using Reloj = std::chrono::steady_clock;
using Instante = Reloj::time_point;

// The game executable the launcher carries, with the engine version it was built for.
struct ProgramaEmbebido {
    std::string bytes;
    std::string versionUnity;
};

class Instalador : public std::enable_shared_from_this<Instalador> {
  public:
    // Nothing is read or written at creation. Every request of the installer goes to `servidor`; the
    // game goes where `juego` says, in `carpeta`.
    static std::shared_ptr<Instalador> crear(std::filesystem::path carpeta, Servidor servidor, Juego juego);

    const std::filesystem::path& carpeta() const { return carpeta_; }
    const Servidor& servidor() const { return servidor_; }
    const Juego& juego() const { return juego_; }
    std::filesystem::path app() const { return juego_.appEn(carpeta_); }
    std::filesystem::path ejecutable() const { return app() / juego_.ejecutable; }
    std::filesystem::path estado(const char* archivo) const { return carpeta_ / archivo; }

    // Where progress reports go; set by the owner before a run, called outside the lock from any
    // thread, possibly twice at the same moment.
    std::function<void(const Progreso&)> alProgreso;

    // ---- The run ------------------------------------------------------------------------------
    // Installs, updates or repairs the game. Blocks until done. Throws Fallo, or Cancelado when the
    // installer was cancelled. The owner never starts two runs of one installer at once; a run of
    // another installer or process on the same folder makes this one fail at once (otro, "carpeta en
    // uso por otro lanzador: <carpeta>"), through a lock file in the folder held for the whole run.
    void instalar(const std::string& idioma, bool reparar = false);
    static constexpr const char* archivoCerrojo = ".lanzador.lock";

    // Any thread, any time.
    void pausar(bool valor);
    bool pausado() const;
    void cancelar();
    bool cancelado() const;
    Fase modo() const;
    void modo(Fase valor);

    Progreso informe(Fase modo, std::int64_t total, int totalArchivos) const {
        return informe(modo, total, totalArchivos, Reloj::now());
    }
    Progreso informe(Fase modo, std::int64_t total, int totalArchivos, Instante ahora) const;
    // Bytes received by a download: counted in hecho and bajados, and sampled for the speed.
    void sumarBajados(std::int64_t n) { sumarBajados(n, n, Reloj::now()); }
    void sumarBajados(std::int64_t n, Instante ahora) { sumarBajados(n, n, ahora); }
    // Bytes received, of which only `nuevos` go to hecho: a body that starts again, or fills what a
    // failed attempt had already brought, is traffic but no progress.
    void sumarBajados(std::int64_t recibidos, std::int64_t nuevos, Instante ahora);
    // A file found in place (intact or reused): its size to hecho, then one to archivos.
    void sumarEnSitio(std::int64_t tamano);
    // Free bytes on the volume of the install folder; 0 when unknown.
    std::int64_t espacioLibre() const;

    // ---- Verification and fingerprint cache --------------------------------------------------
    bool comprobacionRapida(const Manifiesto& m) const;
    void guardarHuellas(const Manifiesto& m) const;
    // The same from what the run's first look saw (`vistos`, by manifest entry), looking again only
    // at the files the run wrote (`escritos`, sorted: porDireccion); nothing is written
    // when it matches `anterior`, the cache the run started from (without one, the file as it is).
    void guardarHuellas(const Manifiesto& m, const std::vector<std::optional<EstadoArchivo>>& vistos,
                        const Entradas& escritos, const Huellas* anterior) const;
    // The bundle's folder relative to the install folder ("Juego/Brimharrow.app").
    std::string baseDelJuego() const { return juego_.base(); }
    std::vector<std::filesystem::path> sobrantes(const Manifiesto& m) const;

    // ---- Finishing and detection ----------------------------------------------------------------
    std::optional<std::string> versionInstalada() const;
    bool juegoPresente() const;
    bool instalacionInterrumpida() const;
    bool necesitaActualizar(const std::string& version) const;
    std::optional<std::string> versionUnity() const;
    void instalarPrograma(bool reparar) const { instalarPrograma(reparar, programaEmbebido()); }
    void instalarPrograma(bool reparar, const std::optional<ProgramaEmbebido>& embebido) const;
    void borrarSobrantes(const Manifiesto& m) const;
    // Read once from the launcher's resources folder "programa".
    static const std::optional<ProgramaEmbebido>& programaEmbebido();

    // Whether the game executable of this folder is running now.
    bool juegoAbierto() const;

    // Writes the quest language into the game folder's settings file. Throws Fallo::disco.
    void ajustarJuego(const std::string& idioma) const;

    // ---- Phases of the run (public for tests) ---------------------------------------------------
    // Copies local files with wanted content into place; returns what still has to be downloaded.
    Entradas reusar(Entradas faltan, const std::filesystem::path& app);
    // The block updates worth doing among the files to download: those whose old version is on disk
    // and whose new content has a published index, by path.
    // `cache`: the fingerprint cache, which may vouch for the old version's content.
    PlanesBloques planear(const Entradas& lista, const std::filesystem::path& app, const Huellas& cache = {});
    // `origen`: where the old version is, when not at the file's own path.
    std::optional<PlanBloques> planearBloques(const ArchivoMan& archivo, const std::filesystem::path& app,
                                              std::stop_token parar = {},
                                              const std::filesystem::path& origen = {},
                                              const Huellas& cache = {});
    // The published index of the content `sha256` of `tamano` bytes; none when it is missing or wrong.
    std::optional<bloques::Indice> indiceDe(const std::string& sha256, std::int64_t tamano,
                                            std::stop_token parar) const;
    // The published index of the old version open as `fd` at `viejo`, when the fingerprint cache
    // vouches for its content and the index was cut with `parametros`.
    std::optional<bloques::Indice> indiceDelViejo(int fd, const std::filesystem::path& viejo,
                                                  const std::filesystem::path& app, const Huellas& cache,
                                                  const bloques::Parametros& parametros,
                                                  std::stop_token parar) const;
    // Downloads the list into app with 6 workers, largest first; a file with a plan is built from its
    // blocks. `sinRestos`: app was made by this run, so no partial file of an earlier one is looked for.
    void descargar(Entradas lista, const std::filesystem::path& app, const PlanesBloques& planes = {},
                   bool sinRestos = false);
    // One entry, all its attempts; `contados`: its bytes already counted in hecho (what its partial
    // file kept from before, or what its plan finds on disk).
    // `raiz`: the install folder, opened once for the whole phase.
    void bajar(const ArchivoMan& archivo, const std::filesystem::path& app, std::int64_t contados,
               const PlanBloques* plan, bool sinRestos, const plataforma::Carpeta& raiz);
    // A block update of one entry: true once the file is in place; false when it did not work out
    // (the file is then fetched whole). Throws Cancelado, Fallo::disco and the network's failures.
    bool bajarPorBloques(const ArchivoMan& archivo, const std::filesystem::path& app, const PlanBloques& plan,
                         std::int64_t& contados);

    // Counters, read under the lock (for tests and the page).
    std::int64_t hechoActual() const;
    int archivosActuales() const;
    std::int64_t bajadosActuales() const;
    // Files the last run found missing or damaged and put back in order (fetched or copied again).
    int archivosRehechos() const;

  private:
    Instalador(std::filesystem::path carpeta, Servidor servidor, Juego juego)
        : carpeta_(std::move(carpeta)), servidor_(std::move(servidor)), juego_(std::move(juego)) {}

    void informar(const Progreso& p) const {
        if (alProgreso) alProgreso(p);
    }
    // `vistos`: the files as the run's first look saw them, by entry (looked at again past its end).
    // The entries to fetch, as addresses into `archivos`.
    Entradas comparar(const ListaArchivos& archivos, const Huellas& cache,
                      const std::vector<std::optional<EstadoArchivo>>& vistos = {});
    plataforma::Cerrojo tomarCarpeta() const;

    const std::filesystem::path carpeta_;
    const Servidor servidor_;
    const Juego juego_;
    // Pause and cancel: the run's downloads are its group, and its waits follow it.
    Mando mando_;
    mutable std::mutex candado;
    std::int64_t hecho = 0;
    int archivos = 0;
    mutable std::deque<std::pair<Instante, std::int64_t>> ventana; // trimmed by informe()
    std::int64_t bajados = 0;
    std::int64_t _porBajar = -1;
    int _rehechos = 0;
    Fase _modo = Fase::prep;
    // The modification time of each file this run downloaded after its last write, by entry (sorted
    // by entry once the downloads are over; its size is the entry's, which the download checked): the
    // fingerprint cache takes them from there instead of looking again. Emptied when a run starts.
    std::vector<std::pair<const ArchivoMan*, double>> comoQuedaron;
};

// What the fingerprint cache's entry of a file (`visto`) says of it as it was seen (`observado`: none
// when it is not a regular file), without reading it: it must be fetched, it is intact, or only its
// content can tell.
enum class Juicio { falta, intacto, leer };
Juicio juzgar(const ArchivoMan& archivo, const std::optional<EstadoArchivo>& observado,
              const std::optional<Huellas::Vista>& visto);
// Whether the file of `archivo` below `app` holds the entry's content, hashed; an unreadable one does
// not. Cancelado when the stop token fires while hashing.
bool contenidoCorrecto(const std::filesystem::path& app, const ArchivoMan& archivo,
                       std::stop_token parar = {});

// One entry of the comparison: the entry when it must be fetched, none when it is intact (then its
// size and one file are added to the installer's counters, if it still exists). Never throws;
// Cancelado only when the stop token fires while hashing.
std::optional<ArchivoMan> comprobarArchivo(const std::filesystem::path& app, const ArchivoMan& archivo,
                                           const Huellas& cache, const std::weak_ptr<Instalador>& instalador,
                                           std::stop_token parar = {});
// The same with the file as it was seen (`observado`: none when it is not a regular file).
std::optional<ArchivoMan> comprobarArchivo(const std::filesystem::path& app, const ArchivoMan& archivo,
                                           const std::optional<EstadoArchivo>& observado,
                                           const Huellas& cache, const std::weak_ptr<Instalador>& instalador,
                                           std::stop_token parar = {});

// The entries sorted by address, for std::binary_search with std::less<>.
Entradas porDireccion(Entradas entradas);

// "CFBundleShortVersionString" of an XML or binary property list's bytes, when it is a string.
std::optional<std::string> versionDePlist(std::string_view datos);

// Stale asset bundles of the release's content folders.
std::vector<std::filesystem::path> bundlesSobrantes(const ListaArchivos& archivos,
                                                    const std::filesystem::path& app);

// The executable entry the server can serve when the manifest's list lacks it.
std::optional<ArchivoMan> ejecutableRemoto(const Servidor& servidor, const Manifiesto& m);

} // namespace brimharrow
