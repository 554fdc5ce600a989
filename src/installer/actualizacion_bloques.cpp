#include "installer/actualizacion_bloques.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "fallos/fallo.hpp"
#include "installer/ajustes.hpp"
#include "installer/corrida.hpp"
#include "installer/enlaces.hpp"
#include "installer/origen_contenidos.hpp"
#include "installer/paralelo.hpp"
#include "memoria/bufer_alineado.hpp"
#include "net/mando.hpp"
#include "net/parte.hpp"
#include "net/peticion.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_tramo.hpp"
#include "platform/notas.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Stretches fetched at once for one file, and the most one request asks for.
constexpr std::size_t kTramosALaVez = 4;
constexpr std::int64_t kTramoMaximo = 8 << 20;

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

bool ActualizacionBloques::intentar(const ArchivoMan& a, const PlanBloques& plan,
                                    const plataforma::Carpeta& suya, std::int64_t& contados) const {
    const fs::path app = carpeta_.app();
    const fs::path final = app / a.ruta;
    const std::string sha = a.sha256.texto();
    const Parte parte{app / (a.ruta + Ajustes::sufijoParte), a.tamano, sha, a.ruta.str(), suya.fd()};
    const auto& bloquesNuevos = plan.indice.bloques;
    const std::size_t n = bloquesNuevos.size();

    // The partial file, at the content's size, recorded as a block update's. What it holds of the
    // content stays: an attempt goes on from the blocks the one before it brought.
    std::vector<bool> presente(n, false);
    {
        despejar(suya, parte.ruta);
        struct stat st {};
        bool creada = false;
        const Descriptor d(abrirParaEscribir(parte, st, creada));
        const bool nuestra = st.st_size == a.tamano && plataforma::notaDe(d.fd) == notaDeBloques(sha);
        if (nuestra) {
            for (std::size_t i = 0; i < n; ++i)
                presente[i] =
                    tieneBloque(d.fd, bloquesNuevos[i].desde, bloquesNuevos[i].largo, bloquesNuevos[i].sha);
        } else {
            if (::ftruncate(d.fd, 0) != 0 || ::ftruncate(d.fd, a.tamano) != 0) {
                // Without its size and note it could never be continued: it goes.
                const std::error_code e(errno, std::generic_category());
                ::unlinkat(suya.fd(), parte.ruta.filename().c_str(), 0);
                throw Fallo::disco(parte.ruta, e);
            }
            plataforma::anotar(d.fd, notaDeBloques(sha));
        }

        // The old version's blocks, copied into their new places.
        const Descriptor viejo(abrirLocal(plan.viejo));
        for (std::size_t i = 0; i < n; ++i) {
            if (presente[i] || plan.origen[i] < 0) continue;
            if (mando_.cancelado()) throw Cancelado{};
            const auto& b = bloquesNuevos[i];
            if (viejo.fd < 0 || !copiar(viejo.fd, plan.origen[i], d.fd, b.desde, b.largo)) return false;
            presente[i] = true;
        }
    }

    // The rest, fetched: runs of missing blocks, one range request each, a few at once.
    std::vector<Tramo> tramos;
    std::vector<std::size_t> primeros; // each stretch's first block
    for (std::size_t i = 0; i < n; ++i) {
        if (presente[i]) continue;
        const auto& b = bloquesNuevos[i];
        if (!tramos.empty() && tramos.back().hasta == b.desde &&
            b.desde + b.largo - tramos.back().desde <= kTramoMaximo) {
            tramos.back().hasta = b.desde + b.largo;
        } else {
            tramos.push_back({b.desde, b.desde + b.largo});
            primeros.push_back(i);
        }
    }
    // Whether the partial file holds the index's blocks of stretch `k`.
    auto enSuSitio = [&](std::size_t k) {
        const Descriptor d(abrirParte(parte, O_RDONLY));
        if (d.fd < 0) return false;
        for (std::size_t i = primeros[k]; i < n && bloquesNuevos[i].desde < tramos[k].hasta; ++i)
            if (!tieneBloque(d.fd, bloquesNuevos[i].desde, bloquesNuevos[i].largo, bloquesNuevos[i].sha))
                return false;
        return true;
    };
    Cuenta cuenta{{}, contados, a.tamano};
    std::mutex m;
    std::exception_ptr primero;
    // A pause starts no further stretch; a cancel reaches the running ones through the group.
    enParalelo(
        tramos.size(), kTramosALaVez,
        [&](std::size_t k, std::stop_token) {
            const Tramo t = tramos[k];
            std::int64_t alcanzado = t.desde; // counted in the progress up to here
            std::int64_t escrito = t.desde;   // the last request's bytes end here
            OrigenContenidos::Procedencia procedencia;
            try {
                for (Tramo resto = t;;) {
                    Peticion peticion;
                    peticion.mando = &mando_;
                    peticion.avance = [&](std::int64_t recibidos, std::int64_t posicion) {
                        const std::int64_t nuevos =
                            cuenta.sumar(std::max<std::int64_t>(0, posicion - alcanzado));
                        alcanzado = std::max(alcanzado, posicion);
                        escrito = posicion;
                        corrida_.sumarBajados(recibidos, nuevos, Reloj::now());
                    };
                    escrito = resto.desde;
                    SumideroTramo tramo(parte, resto);
                    try {
                        origen_.pedirUnaVez(sha, OrigenContenidos::Pieza::contenido, std::move(peticion),
                                            tramo, &procedencia);
                    } catch (const OtraFuente& f) {
                        // A mirror failed it and was set aside: the next source goes on at once, from
                        // what came when it may be the content.
                        if (!f.conservar()) procedencia.vaciar();
                        resto.desde = f.conservar() ? escrito : t.desde;
                        continue;
                    }
                    // What a mirror wrote is checked against the index's digests before it counts: a
                    // wrong stretch is the mirror's, and is fetched again from another source.
                    if (origen_.deEspejo(procedencia) && !enSuSitio(k)) {
                        origen_.rechazado(procedencia);
                        procedencia.vaciar();
                        resto = t;
                        continue;
                    }
                    break;
                }
            } catch (...) {
                std::lock_guard l(m);
                if (!primero) primero = std::current_exception();
            }
        },
        mando_.parada(), [this] { return !mando_.retenido(); });
    contados = cuenta.contados;
    if (primero) std::rethrow_exception(primero);
    if (mando_.cancelado()) throw Cancelado{};
    if (mando_.retenido()) throw Cancelado{}; // stretches not started yet: the next attempt fetches them

    // The whole file, verified as any download is, before it replaces the old version.
    std::string huella;
    try {
        const Descriptor d(abrirParte(parte, O_RDONLY));
        if (d.fd < 0) return false;
        huella = huellaDe(d.fd, mando_.parada());
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    // Not the content although every stretch a mirror brought was checked: the index or the old
    // version's blocks were not what they said, and the file comes whole.
    if (huella != a.sha256) return false;
    terminarParte(parte);
    ponerEnSuSitio(suya, parte.ruta, final);
    corrida_.archivoHecho(a, contados);
    return true;
}

} // namespace brimharrow
