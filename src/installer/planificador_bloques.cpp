#include "installer/planificador_bloques.hpp"

#include <sys/stat.h>

#include <map>
#include <unordered_map>

#include "fallos/fallo.hpp"
#include "installer/ajustes.hpp"
#include "installer/barrido.hpp"
#include "installer/minusculas.hpp"
#include "installer/origen_contenidos.hpp"
#include "installer/paralelo.hpp"
#include "platform/notas.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// The regular files below `app` large enough to have blocks, by lower-case file name (the first one
// met of each name), links not followed; partial and temporary files left out.
std::map<std::string, fs::path> grandesPorNombre(const fs::path& app) {
    std::map<std::string, fs::path> r;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(app, fs::directory_options::skip_permission_denied, ec), fin;
         !ec && it != fin; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        const std::string nombre = it->path().filename().string();
        if (nombre.ends_with(Ajustes::sufijoParte) || nombre.starts_with(Ajustes::prefijoTemporal)) continue;
        const auto tamano = it->file_size(e2);
        if (e2 || tamano < static_cast<std::uintmax_t>(bloques::tamanoMinimo)) continue;
        r.emplace(minusculas(nombre), it->path());
    }
    return r;
}

std::string claveDe(const bloques::Sha256& sha) {
    return std::string(reinterpret_cast<const char*>(sha.data()), sha.size());
}

} // namespace

PlanesBloques PlanificadorBloques::planear(const Entradas& lista, const Huellas& cache) const {
    PlanesBloques planes;
    Entradas candidatos;
    for (const ArchivoMan* a : lista)
        if (a->tamano >= bloques::tamanoMinimo) candidatos.push_back(a);
    if (candidatos.empty()) return planes;
    const std::vector<fs::path> viejos = viejosPorNombre(candidatos);
    std::vector<std::optional<PlanBloques>> hechos(candidatos.size());
    const bool completo = enParalelo(
        candidatos.size(), Ajustes::busquedasALaVez,
        [&](std::size_t i, std::stop_token) { hechos[i] = planearBloques(*candidatos[i], viejos[i], cache); },
        parar_);
    if (!completo) throw Cancelado{};
    for (std::size_t i = 0; i < candidatos.size(); ++i)
        if (hechos[i]) planes.emplace(candidatos[i]->ruta.str(), std::move(*hechos[i]));
    return planes;
}

std::vector<fs::path> PlanificadorBloques::viejosPorNombre(const Entradas& candidatos) const {
    // A file whose old version is not at its path (the release moved it to another folder): its
    // blocks are looked for in a local file of the same name, the one the reuse step tries first.
    const fs::path app = carpeta_.app();
    std::vector<fs::path> viejos(candidatos.size());
    std::optional<std::map<std::string, fs::path>> porNombre;
    for (std::size_t i = 0; i < candidatos.size(); ++i) {
        const Descriptor propio(abrirLocal(app / candidatos[i]->ruta));
        if (propio.fd >= 0) continue;
        if (!porNombre) porNombre = grandesPorNombre(app);
        const auto it = porNombre->find(minusculas(fs::path(candidatos[i]->ruta).filename().string()));
        if (it != porNombre->end()) viejos[i] = it->second;
    }
    return viejos;
}

std::optional<PlanBloques> PlanificadorBloques::planearBloques(const ArchivoMan& a, const fs::path& origen,
                                                               const Huellas& cache) const {
    if (a.tamano < bloques::tamanoMinimo) return std::nullopt;
    const fs::path app = carpeta_.app();
    const fs::path viejo = origen.empty() ? app / a.ruta : origen;
    const Descriptor local(abrirLocal(viejo));
    if (local.fd < 0) return std::nullopt;
    // The index is a courtesy of the publisher: none, or one that is not right, means a whole file.
    std::optional<bloques::Indice> indice = indiceDe(a.sha256, a.tamano);
    if (!indice) return std::nullopt;

    PlanBloques plan{std::move(*indice), viejo, {}, {}, 0, 0};
    const auto n = plan.indice.bloques.size();
    plan.origen.assign(n, -1);
    plan.enParte.assign(n, false);

    // What an earlier attempt left in the partial file, block by block.
    const fs::path parte = app / (a.ruta + Ajustes::sufijoParte);
    const Descriptor previo(abrirLocal(parte));
    struct stat st {};
    if (previo.fd >= 0 && ::fstat(previo.fd, &st) == 0 && st.st_size == a.tamano &&
        plataforma::notaDe(previo.fd) == notaDeBloques(a.sha256)) {
        for (std::size_t i = 0; i < n; ++i) {
            if (parar_.stop_requested()) throw Cancelado{};
            const auto& b = plan.indice.bloques[i];
            if (tieneBloque(previo.fd, b.desde, b.largo, b.sha)) {
                plan.enParte[i] = true;
                plan.guardados += b.largo;
            }
        }
    }

    // The old version's blocks by digest. When the fingerprint cache vouches for its content and
    // that content has a published index too, the index says where its blocks are: nothing is read
    // to plan, and a file that mostly changed costs no more than a whole download. Otherwise the
    // old version is cut with the new index's own parameters.
    auto buscar = [&](const std::vector<bloques::Bloque>& viejos) {
        std::unordered_map<std::string, std::int64_t> donde;
        for (const auto& b : viejos)
            donde.emplace(claveDe(b.sha), b.desde);
        plan.locales = 0;
        for (std::size_t i = 0; i < n; ++i) {
            plan.origen[i] = -1;
            if (plan.enParte[i]) continue;
            const auto& b = plan.indice.bloques[i];
            if (auto it = donde.find(claveDe(b.sha)); it != donde.end()) {
                plan.origen[i] = it->second;
                plan.locales += b.largo;
            }
        }
        // Mostly changed: fetched whole.
        return static_cast<double>(plan.locales + plan.guardados) >=
               fraccionMinimaLocal * static_cast<double>(a.tamano);
    };
    if (auto publicado = indiceDelViejo(local.fd, viejo, cache, plan.indice.parametros))
        return buscar(publicado->bloques) ? std::optional(std::move(plan)) : std::nullopt;
    std::vector<bloques::Bloque> viejos;
    try {
        viejos = bloques::bloquesDe(local.fd, plan.indice.parametros, parar_);
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return buscar(viejos) ? std::optional(std::move(plan)) : std::nullopt;
}

std::optional<bloques::Indice> PlanificadorBloques::indiceDe(const std::string& sha256,
                                                             std::int64_t tamano) const {
    // The index is a courtesy of the publisher: none, or one that is not right, means a whole file.
    try {
        const auto texto = origen_.indice(sha256, tamano, parar_);
        if (!texto) return std::nullopt;
        return bloques::decodificar(*texto, tamano);
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<bloques::Indice>
PlanificadorBloques::indiceDelViejo(int fd, const fs::path& viejo, const Huellas& cache,
                                    const bloques::Parametros& parametros) const {
    const auto visto = cache.buscar(viejo.lexically_relative(carpeta_.app()).generic_string());
    struct stat st {};
    if (!visto || ::fstat(fd, &st) != 0) return std::nullopt;
    const EstadoArchivo ahora{static_cast<std::int64_t>(st.st_size),
                              static_cast<double>(st.st_mtim.tv_sec) +
                                  static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
    if (!comoSeVio(*visto, ahora) || ahora.tamano < bloques::tamanoMinimo) return std::nullopt;
    auto indice = indiceDe(visto->h(), ahora.tamano);
    if (!indice || indice->parametros != parametros) return std::nullopt;
    return indice;
}

} // namespace brimharrow
