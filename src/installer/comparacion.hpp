#pragma once
// The release's list against the files of an install folder's game: what the fingerprint cache
// decides alone, in one pass in path order beside the cache's own, and what only a file's digest can
// tell, hashed on one thread per processor, largest first; the cache rewritten from the run's own
// looks; and the quick check, which reads no file at all.

#include <optional>
#include <stop_token>
#include <vector>

#include "installer/barrido.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/cola.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class Corrida;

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

class Comparacion {
  public:
    // The game of `carpeta` against `lista`; both must outlive this.
    Comparacion(const CarpetaInstalacion& carpeta, const ListaArchivos& lista)
        : carpeta_(carpeta), lista_(lista) {}

    // The entries whose file must be fetched, as addresses into the list. `vistos`: the files as the
    // run's first look saw them, by entry (an entry past its end is looked at here). What is intact
    // is counted in `corrida` (its bytes and one file each). A stop requested on `parar` (the run's)
    // ends the comparison with Cancelado, a file being hashed included.
    Entradas faltan(const Huellas& cache, const std::vector<std::optional<EstadoArchivo>>& vistos,
                    Corrida& corrida, std::stop_token parar = {}) const;

    // Rewrites the fingerprint cache with every listed file as it is now: as the run's first look saw
    // it (`vistos`), unless the run wrote it since (`escritos`, sorted: porDireccion); then as its
    // download left it (`corrida`), or as it is. Nothing is written when it would come out as
    // `anterior`, the cache the run started from (without one, the file as it is). Never throws: the
    // cache is an optimisation, and failing to write it only costs hashing next time.
    void guardarHuellas(const std::vector<std::optional<EstadoArchivo>>& vistos = {},
                        const Entradas& escritos = {}, const Huellas* anterior = nullptr,
                        const Corrida* corrida = nullptr) const;

    // Whether the game is in place as the fingerprint cache saw it, without reading any file: every
    // listed file as the cache recorded it, the executable one the user may start, no link on the
    // way, no extra code and no stale bundle. Never throws.
    bool rapida() const;

  private:
    const CarpetaInstalacion& carpeta_;
    const ListaArchivos& lista_;
};

} // namespace brimharrow
