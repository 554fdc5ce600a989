// Block updates: a file whose old version is on disk is built from the blocks that version already
// has (the new content's published index says which blocks it is made of) and only the others are
// fetched, with range requests. The whole file is verified as always before it goes into place;
// anything that does not work out falls back to fetching the file whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "installer/ajustes.hpp"
#include "installer/enlaces.hpp"
#include "installer/instalador.hpp"
#include "installer/minusculas.hpp"
#include "installer/paralelo.hpp"
#include "installer/plan_bloques.hpp"
#include "memoria/bufer_alineado.hpp"
#include "net/documento.hpp"
#include "net/parte.hpp"
#include "net/peticion.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_tramo.hpp"
#include "platform/archivos.hpp"
#include "platform/notas.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Stretches fetched at once for one file, and the most one request asks for.
constexpr std::size_t kTramosALaVez = 4;
constexpr std::int64_t kTramoMaximo = 8 << 20;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A regular file of the game folder opened for reading, never through a link and never blocking on
// a FIFO; -1 when it is not one.
int abrirLocal(const fs::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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

// Whether the `largo` bytes of `fd` at `desde` hash to `sha`.
bool tieneBloque(int fd, std::int64_t desde, std::uint32_t largo, const bloques::Sha256& sha) {
    thread_local std::vector<unsigned char> buffer(bloques::Parametros{}.maximo);
    if (buffer.size() < largo) buffer.resize(largo);
    for (std::uint32_t leido = 0; leido < largo;) {
        const ssize_t n = ::pread(fd, buffer.data() + leido, largo - leido, desde + leido);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        leido += static_cast<std::uint32_t>(n);
    }
    bloques::Sha256 h{};
    unsigned int n = 0;
    return EVP_Digest(buffer.data(), largo, h.data(), &n, EVP_sha256(), nullptr) == 1 && h == sha;
}

// Copies `largo` bytes from `origen` at `desde` to `destino` at `hacia`. False when it cannot.
bool copiar(int origen, std::int64_t desde, int destino, std::int64_t hacia, std::int64_t largo) {
    constexpr std::size_t trozo = 1 << 20;
    thread_local const BuferAlineado buffer = buferAlineado(trozo);
    while (largo > 0) {
        const auto pieza = static_cast<std::size_t>(std::min<std::int64_t>(largo, trozo));
        const ssize_t n = ::pread(origen, buffer.get(), pieza, desde);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t escrito = 0; escrito < n;) {
            const ssize_t w = ::pwrite(destino, buffer.get() + escrito, static_cast<std::size_t>(n - escrito),
                                       hacia + escrito);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            escrito += w;
        }
        desde += n;
        hacia += n;
        largo -= n;
    }
    return true;
}

// The file's bytes counted in the progress so far, shared by the stretches fetched at once: never
// more than the file, so progress never has to go back.
struct Cuenta {
    std::mutex m;
    std::int64_t contados;
    const std::int64_t tamano;
    std::int64_t sumar(std::int64_t n) {
        std::lock_guard l(m);
        const std::int64_t nuevos = std::min(n, tamano - contados);
        contados += nuevos;
        return nuevos;
    }
};

} // namespace

std::string notaDeBloques(const std::string& sha256) {
    return "bloques:" + sha256;
}

std::optional<PlanBloques> Instalador::planearBloques(const ArchivoMan& a, const fs::path& app,
                                                      std::stop_token parar, const fs::path& origen,
                                                      const Huellas& cache) {
    if (a.tamano < bloques::tamanoMinimo) return std::nullopt;
    const fs::path viejo = origen.empty() ? app / a.ruta : origen;
    Descriptor local(abrirLocal(viejo));
    if (local.fd < 0) return std::nullopt;
    // The index is a courtesy of the publisher: none, or one that is not right, means a whole file.
    std::optional<bloques::Indice> indice = indiceDe(a.sha256, a.tamano, parar);
    if (!indice) return std::nullopt;

    PlanBloques plan{std::move(*indice), viejo, {}, {}, 0, 0};
    const auto n = plan.indice.bloques.size();
    plan.origen.assign(n, -1);
    plan.enParte.assign(n, false);

    // What an earlier attempt left in the partial file, block by block.
    const fs::path parte = app / (a.ruta + Ajustes::sufijoParte);
    Descriptor previo(abrirLocal(parte));
    struct stat st {};
    if (previo.fd >= 0 && ::fstat(previo.fd, &st) == 0 && st.st_size == a.tamano &&
        plataforma::notaDe(previo.fd) == notaDeBloques(a.sha256)) {
        for (std::size_t i = 0; i < n; ++i) {
            if (parar.stop_requested()) throw Cancelado{};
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
    if (auto publicado = indiceDelViejo(local.fd, viejo, app, cache, plan.indice.parametros, parar))
        return buscar(publicado->bloques) ? std::optional(std::move(plan)) : std::nullopt;
    std::vector<bloques::Bloque> viejos;
    try {
        viejos = bloques::bloquesDe(local.fd, plan.indice.parametros, parar);
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return buscar(viejos) ? std::optional(std::move(plan)) : std::nullopt;
}

std::optional<bloques::Indice> Instalador::indiceDe(const std::string& sha256, std::int64_t tamano,
                                                    std::stop_token parar) const {
    // The index is a courtesy of the publisher: none, or one that is not right, means a whole file.
    try {
        const std::string texto = documento(
            *servidor_.red, servidor_.en("descargas/archivos/" + sha256 + std::string(bloques::sufijo)),
            bloques::largoMaximo(tamano), parar);
        return bloques::decodificar(texto, tamano);
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<bloques::Indice> Instalador::indiceDelViejo(int fd, const fs::path& viejo, const fs::path& app,
                                                          const Huellas& cache,
                                                          const bloques::Parametros& parametros,
                                                          std::stop_token parar) const {
    const auto visto = cache.buscar(viejo.lexically_relative(app).generic_string());
    struct stat st {};
    if (!visto || ::fstat(fd, &st) != 0) return std::nullopt;
    const EstadoArchivo ahora{static_cast<std::int64_t>(st.st_size),
                              static_cast<double>(st.st_mtim.tv_sec) +
                                  static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
    if (!comoSeVio(*visto, ahora) || ahora.tamano < bloques::tamanoMinimo) return std::nullopt;
    auto indice = indiceDe(visto->h(), ahora.tamano, parar);
    if (!indice || indice->parametros != parametros) return std::nullopt;
    return indice;
}

PlanesBloques Instalador::planear(const Entradas& lista, const fs::path& app, const Huellas& cache) {
    PlanesBloques planes;
    Entradas candidatos;
    for (const ArchivoMan* a : lista)
        if (a->tamano >= bloques::tamanoMinimo) candidatos.push_back(a);
    if (candidatos.empty()) return planes;
    // A file whose old version is not at its path (the release moved it to another folder): its
    // blocks are looked for in a local file of the same name, the one the reuse step tries first.
    std::vector<fs::path> origenes(candidatos.size());
    std::optional<std::map<std::string, fs::path>> porNombre;
    for (std::size_t i = 0; i < candidatos.size(); ++i) {
        Descriptor propio(abrirLocal(app / candidatos[i]->ruta));
        if (propio.fd >= 0) continue;
        if (!porNombre) porNombre = grandesPorNombre(app);
        const auto it = porNombre->find(minusculas(fs::path(candidatos[i]->ruta).filename().string()));
        if (it != porNombre->end()) origenes[i] = it->second;
    }
    std::vector<std::optional<PlanBloques>> hechos(candidatos.size());
    const bool completo = enParalelo(
        candidatos.size(), Ajustes::busquedasALaVez,
        [&](std::size_t i, std::stop_token parar) {
            hechos[i] = planearBloques(*candidatos[i], app, parar, origenes[i], cache);
        },
        [this] { return !cancelado(); });
    if (!completo) throw Cancelado{};
    for (std::size_t i = 0; i < candidatos.size(); ++i)
        if (hechos[i]) planes.emplace(candidatos[i]->ruta.str(), std::move(*hechos[i]));
    return planes;
}

bool Instalador::bajarPorBloques(const ArchivoMan& a, const fs::path& app, const PlanBloques& plan,
                                 std::int64_t& contados) {
    const fs::path final = app / a.ruta;
    const plataforma::Carpeta suya = carpetaDe(carpeta_, app, a.ruta);
    const Parte parte{app / (a.ruta + Ajustes::sufijoParte), a.tamano, a.sha256, a.ruta.str(), suya.fd()};
    const std::string url = servidor_.en("descargas/archivos/" + a.sha256.texto());
    const auto& bloquesNuevos = plan.indice.bloques;
    const std::size_t n = bloquesNuevos.size();

    // The partial file, at the content's size, recorded as a block update's. What it holds of the
    // content stays: an attempt goes on from the blocks the one before it brought.
    std::vector<bool> presente(n, false);
    {
        despejar(suya, parte.ruta);
        Descriptor d(abrirParte(parte, O_RDWR | O_CREAT));
        if (d.fd < 0) throw Fallo::disco(parte.ruta, std::error_code(errno, std::generic_category()));
        struct stat st {};
        const bool nuestra = ::fstat(d.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == a.tamano &&
                             plataforma::notaDe(d.fd) == notaDeBloques(a.sha256);
        if (nuestra) {
            for (std::size_t i = 0; i < n; ++i)
                presente[i] =
                    tieneBloque(d.fd, bloquesNuevos[i].desde, bloquesNuevos[i].largo, bloquesNuevos[i].sha);
        } else {
            if (::ftruncate(d.fd, 0) != 0 || ::ftruncate(d.fd, a.tamano) != 0)
                throw Fallo::disco(parte.ruta, std::error_code(errno, std::generic_category()));
            plataforma::anotar(d.fd, notaDeBloques(a.sha256));
        }

        // The old version's blocks, copied into their new places.
        Descriptor viejo(abrirLocal(plan.viejo));
        for (std::size_t i = 0; i < n; ++i) {
            if (presente[i] || plan.origen[i] < 0) continue;
            if (cancelado()) throw Cancelado{};
            const auto& b = bloquesNuevos[i];
            if (viejo.fd < 0 || !copiar(viejo.fd, plan.origen[i], d.fd, b.desde, b.largo)) return false;
            presente[i] = true;
        }
    }

    // The rest, fetched: runs of missing blocks, one range request each, a few at once.
    std::vector<Tramo> tramos;
    for (std::size_t i = 0; i < n; ++i) {
        if (presente[i]) continue;
        const auto& b = bloquesNuevos[i];
        if (!tramos.empty() && tramos.back().hasta == b.desde &&
            b.desde + b.largo - tramos.back().desde <= kTramoMaximo)
            tramos.back().hasta = b.desde + b.largo;
        else
            tramos.push_back({b.desde, b.desde + b.largo});
    }
    Cuenta cuenta{{}, contados, a.tamano};
    std::mutex m;
    std::exception_ptr primero;
    const std::weak_ptr<Instalador> yo = weak_from_this();
    enParalelo(
        tramos.size(), kTramosALaVez,
        [&](std::size_t k, std::stop_token) {
            const Tramo t = tramos[k];
            std::int64_t alcanzado = t.desde;
            try {
                Peticion peticion;
                peticion.url = url;
                peticion.mando = &mando_;
                peticion.avance = [&](std::int64_t recibidos, std::int64_t posicion) {
                    const std::int64_t nuevos = cuenta.sumar(std::max<std::int64_t>(0, posicion - alcanzado));
                    alcanzado = std::max(alcanzado, posicion);
                    if (auto i = yo.lock()) i->corrida_.sumarBajados(recibidos, nuevos, Reloj::now());
                };
                SumideroTramo tramo(parte, t);
                pedirUnaVez(*servidor_.red, std::move(peticion), tramo);
            } catch (...) {
                std::lock_guard l(m);
                if (!primero) primero = std::current_exception();
            }
        },
        [this] { return !cancelado() && !pausado(); });
    contados = cuenta.contados;
    if (primero) std::rethrow_exception(primero);
    if (cancelado()) throw Cancelado{};
    if (pausado()) throw Cancelado{}; // stretches not started yet: the next attempt fetches them

    // The whole file, verified as any download is, before it replaces the old version.
    std::string huella;
    try {
        const Descriptor d(abrirParte(parte, O_RDONLY));
        if (d.fd < 0) return false;
        huella = huellaDe(d.fd);
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    if (huella != a.sha256) return false;
    terminarParte(parte);
    ponerEnSuSitio(suya, parte.ruta, final);
    corrida_.archivoHecho(a, contados);
    return true;
}

} // namespace brimharrow
