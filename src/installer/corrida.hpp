#pragma once
// An installer's run: one install, update or repair of its folder, phase by phase (prep, comp, reusa,
// desc, fin), and what it counts as it goes. The installer keeps one: the current run while one runs,
// the last one's counts after it.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "installer/reloj.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class Fuentes;
class Instalador;
class Mando;

class Corrida {
  public:
    // ---- The phases -------------------------------------------------------------------------------
    // Installs, updates or repairs the game of `instalador`'s folder, which stays alive meanwhile.
    // Blocks until done. `mando`: the installer's group, which holds and cancels the run's transfers
    // and whose stop token every phase follows. Throws Fallo, or Cancelado when the group is
    // cancelled. A run of another installer or process on the same folder makes this one fail at
    // once (Fallo::enUso), through the folder's lock, held for the whole run.
    void correr(Instalador& instalador, Mando& mando, const std::string& idioma, bool reparar);

    // ---- What the run counts ------------------------------------------------------------------------
    // Any thread: each call holds the run's lock around its own fields, and nothing else.

    // The run knows its list: every count starts again from zero, `total` bytes in `totalArchivos`
    // files to account for.
    void empezar(std::int64_t total, int totalArchivos);
    Fase modo() const;
    void modo(Fase valor);
    // Where the run stands at `ahora`. The speed comes from the bytes received over the last 4 s (two
    // samples at least, 0.4 s apart at least) and the time left from it (above 1000 B/s); propios and
    // espejos from the run's sources (Fuentes::entregando). `pausado` is not the run's to tell: always
    // false here.
    Progreso informe(Instante ahora = Reloj::now()) const;

    // Bytes received by a download: counted in hecho and bajados, and sampled for the speed.
    void sumarBajados(std::int64_t n, Instante ahora = Reloj::now()) { sumarBajados(n, n, ahora); }
    // Bytes received, of which only `nuevos` go to hecho: a body that fills what a failed attempt had
    // already brought is traffic but no progress. `nuevos` is negative when kept bytes went (a body
    // that starts again, a partial file emptied): hecho is what is in place.
    void sumarBajados(std::int64_t recibidos, std::int64_t nuevos, Instante ahora);
    // Files found in place (intact or reused): their bytes to hecho, their count to archivos.
    void sumarEnSitio(std::int64_t bytes, int archivos = 1);
    // The downloads begin: `porBajar` bytes to fetch; `yaEnDisco` bytes that partial files and old
    // versions give are done already.
    void empezarDescargas(std::int64_t porBajar, std::int64_t yaEnDisco);
    // A download went into place: what of its size was not counted yet (`contados` was) to hecho, one
    // to archivos. `visto`: the file as a look after its last write saw it, which the fingerprint cache
    // takes instead of looking again.
    void archivoHecho(const ArchivoMan& archivo, std::int64_t contados,
                      const std::optional<struct stat>& visto = std::nullopt);
    // The downloads are over: how they left their files is looked up by entry from here on (of an
    // entry placed twice, the last look counts).
    void descargasTerminadas();
    // The modification time a download of this run left the file of `archivo` with; none when the run
    // did not download it (or no look saw it).
    std::optional<double> comoQuedo(const ArchivoMan* archivo) const;
    // A pause: no speed until new samples come.
    void vaciarVentana();
    // Files the run found missing or damaged and put back in order (fetched or copied again).
    void rehechos(int n);
    int rehechos() const;

    std::int64_t hecho() const;
    int archivos() const;
    std::int64_t bajados() const;

  private:
    mutable std::mutex candado;
    Fase modo_ = Fase::prep;
    std::int64_t total_ = 0;
    int totalArchivos_ = 0;
    std::int64_t hecho_ = 0;
    int archivos_ = 0;
    std::int64_t bajados_ = 0;
    std::int64_t porBajar_ = -1;
    int rehechos_ = 0;
    mutable std::deque<std::pair<Instante, std::int64_t>> ventana_; // trimmed by informe()
    // The sources of the current run (or the last one), from the moment its release is known.
    std::shared_ptr<const Fuentes> fuentes_;
    // The modification time of each file this run downloaded after its last write, by entry (sorted by
    // entry once the downloads are over; its size is the entry's, which the download checked).
    std::vector<std::pair<const ArchivoMan*, double>> comoQuedaron_;
};

} // namespace brimharrow
