#include "installer/comparacion.hpp"

#include <algorithm>
#include <future>
#include <mutex>

#include "fallos/fallo.hpp"
#include "installer/ajustes.hpp"
#include "installer/corrida.hpp"
#include "installer/ejecutable_usuario.hpp"
#include "installer/paralelo.hpp"
#include "installer/sobrantes.hpp"
#include "platform/plataforma.hpp"
#include "registros/flujo.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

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

Entradas Comparacion::faltan(const Huellas& cache, const std::vector<std::optional<EstadoArchivo>>& vistos,
                             Corrida& corrida, std::stop_token parar) const {
    // What the fingerprint cache decides alone (every file of a game that is in place) is decided here
    // in one pass, in path order beside the cache's own; only the files that must be hashed go to
    // the parallel checks.
    Entradas faltan, porLeer;
    const fs::path app = carpeta_.app();
    const OrdenDeRutas orden(lista_);
    std::size_t pista = 0;
    std::int64_t enSitio = 0;
    int intactos = 0;
    for (std::size_t k = 0; k < orden.size(); ++k) {
        if (k % 4096 == 0 && parar.stop_requested()) throw Cancelado{};
        const std::uint32_t i = orden.indice(k);
        const ArchivoMan& a = lista_[i];
        const auto observado = i < vistos.size() ? vistos[i] : estadoArchivo(app / a.ruta);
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
    corrida.sumarEnSitio(enSitio, intactos);
    // Largest first: the last files to start are the small ones, so no thread is left with a large
    // file while the others are done. Hashing is bound by the processors once the data is cached.
    std::stable_sort(porLeer.begin(), porLeer.end(),
                     [](const ArchivoMan* a, const ArchivoMan* b) { return a->tamano > b->tamano; });
    const std::size_t hilos = std::max<std::size_t>(Ajustes::comprobacionesALaVez, plataforma::nucleos());
    std::mutex m;
    const bool completo = enParalelo(
        porLeer.size(), hilos,
        [&](std::size_t k, std::stop_token alto) {
            const ArchivoMan& a = *porLeer[k];
            if (contenidoCorrecto(app, a, alto)) {
                corrida.sumarEnSitio(a.tamano);
            } else {
                std::lock_guard l(m);
                faltan.push_back(&a);
            }
        },
        parar);
    if (!completo) throw Cancelado{};
    return faltan;
}

void Comparacion::guardarHuellas(const std::vector<std::optional<EstadoArchivo>>& vistos,
                                 const Entradas& escritos, const Huellas* anterior,
                                 const Corrida* corrida) const {
    try {
        const fs::path app = carpeta_.app();
        // What each file looks like now: as the run's first look saw it, unless the run wrote it since;
        // then as its download left it, or as it is.
        auto ahora = [&](std::size_t i) -> std::optional<EstadoArchivo> {
            const auto& a = lista_[i];
            const bool escrito = std::binary_search(escritos.begin(), escritos.end(), &a, std::less<>());
            if (i < vistos.size() && !escrito) return vistos[i];
            if (escrito && corrida)
                if (const auto mtime = corrida->comoQuedo(&a)) return EstadoArchivo{a.tamano, *mtime, 0};
            return estadoArchivo(app / a.ruta);
        };
        // The entries in path order, the order the cache is written in; of a path listed twice only
        // the last entry counts (the last of its run). Nothing else is built: each pass below takes
        // what each file looks like from the run's own looks.
        const OrdenDeRutas orden(lista_);
        auto repetida = [&orden](std::size_t k) {
            return k + 1 < orden.size() && orden[k + 1].ruta == orden[k].ruta;
        };
        // A cache that would come out as the one on disk is not written again, which saves the write
        // and its flush to disk. A run that could not compare with the cache it started from (a
        // repair, a first install) reads the file as it is.
        std::optional<Huellas> enDisco;
        if (!anterior) {
            enDisco = carpeta_.leerHuellas(&lista_);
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

        // Replaced atomically: a crash mid-write must not leave a truncated cache behind.
        std::size_t k = 0;
        const flujo::FuenteHuellas fuente = [&]() -> std::optional<flujo::EntradaHuella> {
            while (k < orden.size()) {
                if (repetida(k)) {
                    ++k;
                    continue;
                }
                const std::uint32_t i = orden.indice(k++);
                if (const auto e = ahora(i))
                    return flujo::EntradaHuella{lista_[i].ruta, e->tamano, e->mtime, &lista_[i].sha256};
            }
            return std::nullopt;
        };
        (void)carpeta_.escribirHuellas(fuente);
    } catch (...) {
        // The cache is an optimisation; failing to write it only costs hashing next time.
    }
}

bool Comparacion::rapida() const {
    try {
        // The cache is read while the walk looks at each file and folder (both only read the list).
        // What a link leads to is not the game's own, however intact it looks.
        auto leida = std::async(std::launch::async, [this] { return carpeta_.leerHuellas(&lista_); });
        const Barrido barrido = barrer(carpeta_.ruta(), carpeta_.juego().base(), lista_, {}, false);
        const auto cache = leida.get();
        if (!cache || cache->empty()) return false;
        if (!ejecutableParaUsuario(carpeta_.ejecutable())) return false;
        if (barrido.enlaces) return false;
        // Every file as the cache saw it, checked in path order beside the cache's own.
        const OrdenDeRutas orden(lista_);
        std::size_t pista = 0;
        for (std::size_t k = 0; k < orden.size(); ++k) {
            const ArchivoMan& a = orden[k];
            if (juzgar(a, barrido.archivos[orden.indice(k)], cache->buscarDesde(a.ruta, pista)) !=
                Juicio::intacto)
                return false;
        }
        const Sobrantes sobrantes(carpeta_, lista_);
        return sobrantes.deCodigo().empty() && sobrantes.bundles().empty();
    } catch (...) {
        return false;
    }
}

} // namespace brimharrow
