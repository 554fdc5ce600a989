#include "installer/descargador.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "fallos/fallo.hpp"
#include "installer/ajustes.hpp"
#include "installer/corrida.hpp"
#include "installer/enlaces.hpp"
#include "installer/origen_contenidos.hpp"
#include "installer/paralelo.hpp"
#include "net/etapa_huella.hpp"
#include "net/mando.hpp"
#include "net/parte.hpp"
#include "net/peticion.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_parte.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// A block update: a lost connection is tried again like any attempt (the blocks already in the
// partial file stay), a server that stopped sending is waited for as the order's; anything else
// that goes wrong leaves the file to be fetched whole.
TrasFallo trasFalloDeBloques(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Fallo& f) {
        if (f.caso() == Fallo::Caso::disco || f.parado()) return TrasFallo::fallar;
        return f.sinConexion() ? TrasFallo::conservar : TrasFallo::abandonar;
    } catch (const std::exception&) {
        return TrasFallo::abandonar;
    }
}

// The whole file. What arrived stays in the partial file for the next attempt, whatever went wrong
// (a lost connection, a handshake, a server's error status), unless the answer was not the content:
// its bytes are suspect and go. A server that stopped sending is waited for as the order's, at once:
// more attempts would each wait out the idle limit again.
TrasFallo trasFalloEntero(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Fallo& f) {
        if (f.caso() == Fallo::Caso::disco || f.parado()) return TrasFallo::fallar;
        return f.ajena() ? TrasFallo::deNuevo : TrasFallo::conservar;
    } catch (const std::exception&) {
        return TrasFallo::deNuevo;
    }
}

} // namespace

// The bytes of a partial file that went: the progress no longer counts them as kept.
void Descargador::olvidar(std::int64_t& contados) const {
    corrida_.sumarBajados(0, -contados, Reloj::now());
    contados = 0;
}

void Descargador::bajar(const ArchivoMan& archivo, std::int64_t contados, const PlanBloques* plan,
                        bool sinRestos, const plataforma::Carpeta& raiz) const {
    const fs::path app = carpeta_.app();
    const fs::path final = app / archivo.ruta;
    // Every write goes through the file's folder, opened once below the install folder.
    const plataforma::Carpeta suya = carpetaDe(raiz, carpeta_.ruta(), app, archivo.ruta);
    const std::string sha = archivo.sha256.texto();
    const Parte parte{app / (archivo.ruta + Ajustes::sufijoParte),
                      archivo.tamano,
                      sha,
                      archivo.ruta.str(),
                      suya.fd(),
                      true};
    Reintentos reintentos{Ajustes::intentosPorArchivo, origen_.pausaEntreIntentos(), &mando_, {}, {}};
    // A mirror's fault sends the file to another source at once; each attempt makes its sink anew.
    reintentos.otraFuente = true;
    // Who wrote what the partial file holds, in this run.
    OrigenContenidos::Procedencia procedencia;

    if (plan) {
        reintentos.decidir = trasFalloDeBloques;
        if (reintentos.correr(
                [&](const Intento&) { return bloques_.intentar(archivo, *plan, suya, contados); }))
            return;
        borrarEn(suya, parte.ruta); // its blocks are not a whole download's prefix
        olvidar(contados);
    }

    reintentos.decidir = trasFalloEntero;
    reintentos.empezarDeNuevo = [&] {
        borrarEn(suya, parte.ruta);
        procedencia.vaciar();
        olvidar(contados);
    };
    Peticion peticion;
    peticion.mando = &mando_;
    peticion.avance = [this, &contados](std::int64_t n, std::int64_t posicion) {
        // The file counts in the progress for what its partial file holds: a body that starts again
        // (a server that ignored the range) takes back what was counted of the bytes it replaces.
        const std::int64_t cambio = posicion - contados;
        contados = posicion;
        corrida_.sumarBajados(n, cambio, Reloj::now());
    };
    try {
        reintentos.correr([&](const Intento& intento) {
            // What stands at the partial file's name and is not a file goes; a first attempt in a folder
            // this run made has nothing there (and the file is created exclusively, never through a
            // link).
            if (intento.numero > 0 || !sinRestos) despejar(suya, parte.ruta);
            peticion.conexionNueva = intento.conexionNueva;
            SumideroParte archivoParcial(parte);
            EtapaHuella huella(archivoParcial);
            origen_.pedir(sha, OrigenContenidos::Pieza::contenido, peticion, huella, &procedencia);
            const ParteBajada bajada = archivoParcial.concluir(huella.huella());
            if (bajada.huella != archivo.sha256) {
                Fallo distinta = Fallo::ajena("huella distinta en " + archivo.ruta);
                // Bytes a mirror wrote: it is set aside and the file starts again from another source.
                if (origen_.rechazado(procedencia)) throw OtraFuente(std::move(distinta), false);
                throw distinta;
            }
            // Its data is on its way to the disk (the run waits for it once, before vouching for it);
            // it replaces the old file only now that it is verified.
            if (!bajada.terminada) terminarParte(parte);
            ponerEnSuSitio(suya, parte.ruta, final);
            corrida_.archivoHecho(archivo, contados, bajada.visto);
            return true;
        });
    } catch (const std::system_error& e) {
        throw Fallo::red(e.code().message()); // the file could not be looked at, its last attempt
    } catch (const Fallo&) {
        throw;
    } catch (const Cancelado&) {
        throw;
    } catch (const std::exception& e) {
        throw Fallo::red(e.what());
    }
}

namespace {

// Room for `necesario` more bytes, plus a margin, in the install folder's file system.
void exigirEspacio(const CarpetaInstalacion& carpeta, std::int64_t necesario) {
    if (necesario < 1) return;
    // Saturated: a release near the largest size must not wrap around and pass the check.
    const std::int64_t conMargen =
        necesario > INT64_MAX - Ajustes::margenEspacio ? INT64_MAX : necesario + Ajustes::margenEspacio;
    const std::int64_t libre = carpeta.espacioLibre();
    if (libre < conMargen) throw Fallo::espacio(conMargen, libre);
}

} // namespace

void comprobarEspacio(const CarpetaInstalacion& carpeta, const Entradas& lista, bool sinRestos) {
    const fs::path app = carpeta.app();
    std::int64_t necesario = 0;
    for (const ArchivoMan* a : lista) {
        necesario += a->tamano; // cannot overflow: the manifest's sum was checked when decoded
        if (sinRestos) continue;
        // A partial file takes its room already, whatever it holds: it is continued or emptied.
        struct stat st {};
        const fs::path parte = app / (a->ruta + Ajustes::sufijoParte);
        if (::lstat(parte.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            necesario -= std::min<std::int64_t>(st.st_size, a->tamano);
    }
    exigirEspacio(carpeta, necesario);
}

void Descargador::descargar(Entradas lista, const PlanesBloques& planes, bool sinRestos) const {
    const fs::path app = carpeta_.app();
    // What partial files keep from earlier runs, and the blocks old versions give, count as in place
    // and are not fetched.
    std::map<std::string, std::int64_t, std::less<>> conservados;
    std::int64_t total = 0, yaEnDisco = 0, escritos = 0;
    for (const ArchivoMan* e : lista) {
        const ArchivoMan& a = *e;
        const auto plan = planes.find(a.ruta.vista());
        const std::int64_t c =
            plan != planes.end() ? plan->second.locales + plan->second.guardados
            : sinRestos
                ? 0
                : bytesConservados({app / (a.ruta + Ajustes::sufijoParte), a.tamano, a.sha256, a.ruta.str()});
        if (c > 0) conservados.emplace(a.ruta.str(), c);
        total += a.tamano;
        yaEnDisco += c;
        // What partial files already take on disk: a block update's local blocks are still to be
        // written into its own.
        escritos += plan != planes.end() ? plan->second.guardados : c;
    }
    const std::int64_t porBajar = total - yaEnDisco;
    exigirEspacio(carpeta_, total - escritos);
    corrida_.empezarDescargas(porBajar, yaEnDisco);
    corrida_.modo(Fase::desc);
    ordenarPorTamano(lista);
    Cola cola(std::move(lista));
    std::error_code ec;
    const plataforma::Carpeta raiz = plataforma::abrirDebajo(carpeta_.ruta(), {}, false, ec);
    if (ec) throw Fallo::disco(carpeta_.ruta(), ec);

    // Each worker drains the queue until it is empty or one of its entries fails for good; the
    // others go on. The first failure is reported once all have stopped.
    std::mutex m;
    std::exception_ptr primero;
    enParalelo(Ajustes::trabajadores, Ajustes::trabajadores, [&](std::size_t, std::stop_token) {
        try {
            while (const ArchivoMan* a = cola.siguiente()) {
                auto c = conservados.find(a->ruta.vista());
                auto plan = planes.find(a->ruta.vista());
                bajar(*a, c == conservados.end() ? 0 : c->second,
                      plan == planes.end() ? nullptr : &plan->second, sinRestos, raiz);
            }
        } catch (...) {
            std::lock_guard l(m);
            if (!primero) primero = std::current_exception();
        }
    });
    corrida_.descargasTerminadas();
    if (primero) std::rethrow_exception(primero);
}

} // namespace brimharrow
