// File verification against the manifest, the fingerprint cache and the searches for files that
// should not be in the game folder. Nothing here throws except Cancelado from a stopped hash.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "installer/ajustes.hpp"
#include "installer/ejecutable_usuario.hpp"
#include "installer/enlaces.hpp"
#include "installer/estado_en_flujo.hpp"
#include "installer/instalador.hpp"
#include "installer/minusculas.hpp"
#include "platform/archivos.hpp"
#include "registros/flujo.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

bool terminaEn(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// app + a folder given as "a/b/" or "a/b", without the trailing separator so relative paths
// below it come out clean.
fs::path bajo(const fs::path& app, std::string carpeta) {
    while (!carpeta.empty() && carpeta.back() == '/')
        carpeta.pop_back();
    return app / carpeta;
}

// Visits every item below `base`, symlinks not followed. A folder that cannot be enumerated, or
// that is reached through a link below `raiz` (it is not the game's own), yields nothing; an error
// midway ends the walk with what was seen.
template <class F> void recorrer(const fs::path& raiz, const fs::path& base, F&& visitar) {
    if (!sinEnlaces(raiz, base)) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator fin; !ec && it != fin; it.increment(ec))
        visitar(*it, it->path().lexically_relative(base).generic_string());
}

} // namespace

std::optional<ArchivoMan> comprobarArchivo(const fs::path& app, const ArchivoMan& archivo,
                                           const Huellas& cache, const std::weak_ptr<Instalador>& instalador,
                                           std::stop_token parar) {
    return comprobarArchivo(app, archivo, estadoArchivo(app / archivo.ruta), cache, instalador, parar);
}

Juicio juzgar(const ArchivoMan& archivo, const std::optional<EstadoArchivo>& observado,
              const std::optional<Huellas::Vista>& visto) {
    if (!observado || observado->tamano != archivo.tamano) return Juicio::falta;
    if (!visto || !comoSeVio(*visto, *observado)) return Juicio::leer;
    // Unchanged since it was hashed: it holds what it held then. When that was other content (an
    // update that kept the file's size) it cannot match, and hashing it again would only say so.
    return visto->mismoDigesto(archivo.sha256) ? Juicio::intacto : Juicio::falta;
}

bool contenidoCorrecto(const fs::path& app, const ArchivoMan& archivo, std::stop_token parar) {
    try {
        return huellaArchivo(app / archivo.ruta, parar) == archivo.sha256;
    } catch (const Cancelado&) {
        throw;
    } catch (...) {
        return false; // unreadable: fetching it again is the repair
    }
}

std::optional<ArchivoMan> comprobarArchivo(const fs::path& app, const ArchivoMan& archivo,
                                           const std::optional<EstadoArchivo>& observado,
                                           const Huellas& cache, const std::weak_ptr<Instalador>& instalador,
                                           std::stop_token parar) {
    const Juicio j = juzgar(archivo, observado, cache.buscar(archivo.ruta));
    if (j == Juicio::falta || (j == Juicio::leer && !contenidoCorrecto(app, archivo, parar))) return archivo;
    if (auto inst = instalador.lock()) inst->sumarEnSitio(archivo.tamano);
    return std::nullopt;
}

void Instalador::guardarHuellas(const Manifiesto& m) const {
    guardarHuellas(m, {}, {}, nullptr);
}

void Instalador::guardarHuellas(const Manifiesto& m, const std::vector<std::optional<EstadoArchivo>>& vistos,
                                const Entradas& escritos, const Huellas* anterior) const {
    try {
        // What each file looks like now: as the run's first look saw it, unless the run wrote it since;
        // then as its download left it, or as it is.
        auto ahora = [&](std::size_t i) -> std::optional<EstadoArchivo> {
            const auto& a = m.archivos[i];
            const bool escrito = std::binary_search(escritos.begin(), escritos.end(), &a, std::less<>());
            if (i < vistos.size() && !escrito) return vistos[i];
            if (escrito) {
                std::lock_guard l(candado);
                auto q = std::upper_bound(
                    comoQuedaron.begin(), comoQuedaron.end(), &a,
                    [](const ArchivoMan* x, const auto& e) { return std::less<>()(x, e.first); });
                if (q != comoQuedaron.begin() && std::prev(q)->first == &a)
                    return EstadoArchivo{a.tamano, std::prev(q)->second, 0};
            }
            return estadoArchivo(app() / a.ruta);
        };
        // The entries in path order, the order the cache is written in; of a path listed twice only
        // the last entry counts (the last of its run). Nothing else is built: each pass below takes
        // what each file looks like from the run's own looks.
        const OrdenDeRutas orden(m.archivos);
        auto repetida = [&orden](std::size_t k) {
            return k + 1 < orden.size() && orden[k + 1].ruta == orden[k].ruta;
        };
        // A cache that would come out as the one on disk is not written again, which saves the write
        // and its flush to disk. A run that could not compare with the cache it started from (a
        // repair, a first install) reads the file as it is.
        std::optional<Huellas> enDisco;
        if (!anterior) {
            enDisco = leerHuellas(estado("huellas.json"), &m.archivos);
            if (enDisco) anterior = &*enDisco;
        }
        if (anterior) {
            std::size_t presentes = 0, pista = 0;
            bool igual = true;
            for (std::size_t k = 0; igual && k < orden.size(); ++k) {
                if (repetida(k)) continue;
                const auto observado = ahora(orden.indice(k));
                if (!observado) continue;
                ++presentes;
                const ArchivoMan& a = orden[k];
                const auto visto = anterior->buscarDesde(a.ruta, pista);
                igual = visto && visto->mismoDigesto(a.sha256) && visto->t() == observado->tamano &&
                        visto->m() == observado->mtime;
            }
            if (igual && presentes == anterior->size()) return;
        }
        enDisco.reset();

        // Replaced atomically: a crash mid-write must not leave a truncated cache behind. Written in
        // pieces: the text of a game of many files is larger than the cache itself.
        std::size_t k = 0;
        const flujo::FuenteHuellas fuente = [&]() -> std::optional<flujo::EntradaHuella> {
            while (k < orden.size()) {
                if (repetida(k)) {
                    ++k;
                    continue;
                }
                const std::uint32_t i = orden.indice(k++);
                if (const auto e = ahora(i))
                    return flujo::EntradaHuella{m.archivos[i].ruta, e->tamano, e->mtime,
                                                &m.archivos[i].sha256};
            }
            return std::nullopt;
        };
        (void)plataforma::escribirAtomico(
            estado("huellas.json"),
            [&fuente](const plataforma::Salida& salida) { flujo::escribir(fuente, salida); });
    } catch (...) {
        // The cache is an optimisation; failing to write it only costs hashing next time.
    }
}

Entradas porDireccion(Entradas entradas) {
    std::sort(entradas.begin(), entradas.end(), std::less<>());
    return entradas;
}

bool Instalador::comprobacionRapida(const Manifiesto& m) const {
    try {
        // The cache is read while the walk looks at each file and folder (both only read the list).
        // What a link leads to is not the game's own, however intact it looks.
        auto leida = std::async(std::launch::async,
                                [this, &m] { return leerHuellas(estado("huellas.json"), &m.archivos); });
        const Barrido barrido = barrer(carpeta_, baseDelJuego(), m.archivos, {}, false);
        const auto cache = leida.get();
        if (!cache || cache->empty()) return false;
        if (!ejecutableParaUsuario(ejecutable())) return false;
        if (barrido.enlaces) return false;
        // Every file as the cache saw it, checked in path order beside the cache's own.
        const OrdenDeRutas orden(m.archivos);
        std::size_t pista = 0;
        for (std::size_t k = 0; k < orden.size(); ++k) {
            const ArchivoMan& a = orden[k];
            if (juzgar(a, barrido.archivos[orden.indice(k)], cache->buscarDesde(a.ruta, pista)) !=
                Juicio::intacto)
                return false;
        }
        return sobrantes(m).empty() && bundlesSobrantes(m.archivos, app()).empty();
    } catch (...) {
        return false;
    }
}

std::vector<fs::path> Instalador::sobrantes(const Manifiesto& m) const {
    std::vector<fs::path> r;
    try {
        // The manifest's own paths in order: no copy of any.
        const OrdenDeRutas conocidas(m.archivos);

        // The code folders of the bundle: anything extra here could be loaded by the game.
        for (const char* carpeta : {"Contents/Resources/Data/Managed", "Contents/PlugIns",
                                    "Contents/Frameworks", "Contents/MacOS"}) {
            recorrer(app(), app() / carpeta, [&](const fs::directory_entry& e, const std::string& relativa) {
                std::error_code ec;
                // As the folder listing says (no look at each file): a link is an extra too.
                const bool enlace = e.is_symlink(ec);
                if (ec || (!enlace && e.is_directory(ec)) || ec) return;
                const std::string rel = std::string(carpeta) + "/" + relativa;
                // The executable may come from the launcher's own copy, unlisted.
                if (rel == "Contents/MacOS/Brimharrow" || conocidas.contiene(rel)) return;
                r.push_back(e.path());
            });
        }
    } catch (...) {
    }
    return r;
}

std::vector<fs::path> bundlesSobrantes(const ListaArchivos& archivos, const fs::path& app) {
    static constexpr std::string_view pieza = "StreamingAssets/aa/";
    static constexpr std::string_view piezaBaja = "streamingassets/aa/";
    std::vector<fs::path> r;
    try {
        // Only paths with the content folders' piece (in any case) can be asked about: the others
        // are not kept, so the look costs no copy of every path.
        std::set<std::string> conocidas;
        std::map<std::string, int> cuentas;
        std::string baja;
        for (const auto& a : archivos) {
            baja.assign(a.ruta);
            minusculasEn(baja);
            if (baja.find(piezaBaja) == std::string::npos) continue;
            conocidas.insert(baja);
            if (!terminaEn(a.ruta, ".bundle")) continue;
            if (auto i = a.ruta.find(pieza); i != std::string::npos)
                cuentas[std::string(a.ruta.substr(0, i + pieza.size()))] += 1;
        }

        for (const auto& [carpeta, n] : cuentas) {
            const fs::path base = bajo(app, carpeta);
            std::error_code ec;
            if (!fs::is_directory(base, ec)) continue;

            int enDisco = 0;
            std::vector<fs::path> candidatos;
            recorrer(app, base,
                     [&, &carpeta = carpeta](const fs::directory_entry& e, const std::string& relativa) {
                         if (!terminaEn(relativa, ".bundle")) return;
                         enDisco += 1;
                         if (!conocidas.contains(minusculas(carpeta + relativa)))
                             candidatos.push_back(e.path());
                     });

            // Only a folder the release really owns (it ships a catalogue there) is cleaned, and
            // only when the disk does not hold far more bundles than the release lists: then it
            // is probably not the release's content folder at all.
            const std::string catalogo = carpeta + "catalog.";
            const bool conCatalogo = std::any_of(archivos.begin(), archivos.end(), [&](const ArchivoMan& a) {
                return a.ruta.starts_with(catalogo);
            });
            if (!conCatalogo || 2 * n < enDisco) continue;
            r.insert(r.end(), candidatos.begin(), candidatos.end());
        }
    } catch (...) {
    }
    return r;
}

} // namespace brimharrow
