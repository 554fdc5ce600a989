#pragma once
// The planning of block updates: which files to download have an old version on disk (at their own
// path or, moved to another folder, under their name) whose blocks their new content shares, and
// where each block is, by the new content's published index.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "installer/carpeta_instalacion.hpp"
#include "installer/cola.hpp"
#include "installer/plan_bloques.hpp"
#include "registros/huella.hpp"
#include "registros/indice_bloques.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class OrigenContenidos;

class PlanificadorBloques {
  public:
    // Old versions in the game of `carpeta`, indexes from `origen` (both outlive this). A stop
    // requested on `parar` (the run's) ends the planning with Cancelado.
    PlanificadorBloques(const CarpetaInstalacion& carpeta, const OrigenContenidos& origen,
                        std::stop_token parar = {})
        : carpeta_(carpeta), origen_(origen), parar_(std::move(parar)) {}

    // The block updates worth doing among the files to download, by path: those whose old version is
    // on disk and whose new content has a published index; 8 files planned at once. `cache`: the
    // fingerprint cache, which may vouch for an old version's content (then the old content's own
    // index says where its blocks are, and nothing is read to plan).
    PlanesBloques planear(const Entradas& lista, const Huellas& cache = {}) const;
    // One file's plan; none when a block update is not worth it. `viejo`: where its old version is,
    // when not at the file's own path.
    std::optional<PlanBloques> planearBloques(const ArchivoMan& archivo,
                                              const std::filesystem::path& viejo = {},
                                              const Huellas& cache = {}) const;

  private:
    // The published index of the content `sha256` of `tamano` bytes; none when it is missing, wrong or
    // not one the release vouches for (OrigenContenidos::indice).
    std::optional<bloques::Indice> indiceDe(const std::string& sha256, std::int64_t tamano) const;
    // The published index of the old version open as `fd` at `viejo`, when the fingerprint cache
    // vouches for its content and the index was cut with `parametros`.
    std::optional<bloques::Indice> indiceDelViejo(int fd, const std::filesystem::path& viejo,
                                                  const Huellas& cache,
                                                  const bloques::Parametros& parametros) const;
    // For each of `candidatos` whose own path holds no regular file: a local file of the same name
    // (the one the reuse of local files tries first), or nothing.
    std::vector<std::filesystem::path> viejosPorNombre(const Entradas& candidatos) const;

    const CarpetaInstalacion& carpeta_;
    const OrigenContenidos& origen_;
    const std::stop_token parar_;
};

} // namespace brimharrow
