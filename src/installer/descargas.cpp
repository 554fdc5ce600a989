// The download phase: free-space check, six workers largest first, partial files that keep what
// arrived and are verified before they replace anything, retries, pause and cancel.

#include <cstdint>
#include <map>

#include "installer/ajustes.hpp"
#include "installer/cola.hpp"
#include "installer/enlaces.hpp"
#include "installer/instalador.hpp"
#include "installer/paralelo.hpp"
#include "net/parte.hpp"
#include "net/red.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_parte.hpp"
#include "platform/archivos.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

void Instalador::bajar(const ArchivoMan& archivo, const fs::path& carpeta, std::int64_t contados,
                       const PlanBloques* plan, bool sinRestos, const plataforma::Carpeta& raiz) {
    const fs::path final = carpeta / archivo.ruta;
    // Every write goes through the file's folder, opened once below the install folder.
    const plataforma::Carpeta suya = carpetaDe(raiz, carpeta_, carpeta, archivo.ruta);
    const Parte parte{carpeta / (archivo.ruta + Ajustes::sufijoParte),
                      archivo.tamano,
                      archivo.sha256,
                      archivo.ruta.str(),
                      suya.fd(),
                      true};
    const std::string url = servidor_.en("descargas/archivos/" + archivo.sha256.texto());
    const std::weak_ptr<Instalador> yo = weak_from_this();
    Reintentos reintentos{Ajustes::intentosPorArchivo, servidor_.red->plazos().reintento, &mando_, {}, {}};

    // A block update first: a lost connection is tried again like any attempt (the blocks already in
    // the partial file stay); anything else that goes wrong leaves the file to be fetched whole.
    if (plan) {
        reintentos.decidir = [](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const Fallo& f) {
                if (f.caso() == Fallo::Caso::disco) return TrasFallo::fallar;
                return f.sinConexion() ? TrasFallo::conservar : TrasFallo::abandonar;
            } catch (const std::exception&) {
                return TrasFallo::abandonar;
            }
        };
        if (reintentos.correr(
                [&](const Intento&) { return bajarPorBloques(archivo, carpeta, *plan, contados); }))
            return;
        borrarEn(suya, parte.ruta); // its blocks are not a whole download's prefix
    }

    // The whole file. What arrived stays in the partial file for the next attempt when it is the
    // content asked for and only its delivery failed (a lost connection); anything else it holds is
    // suspect and goes.
    reintentos.decidir = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const Fallo& f) {
            if (f.caso() == Fallo::Caso::disco) return TrasFallo::fallar;
            return f.sinConexion() ? TrasFallo::conservar : TrasFallo::deNuevo;
        } catch (const std::exception&) {
            return TrasFallo::deNuevo;
        }
    };
    reintentos.empezarDeNuevo = [&] { borrarEn(suya, parte.ruta); };
    Peticion peticion;
    peticion.url = url;
    peticion.mando = &mando_;
    peticion.avance = [&contados, &yo](std::int64_t n, std::int64_t posicion) {
        // The file's bytes count once in the progress: a body that starts again counts only past what
        // was counted before, so progress never goes back.
        const std::int64_t nuevos = std::max<std::int64_t>(0, posicion - contados);
        contados += nuevos;
        if (auto i = yo.lock()) i->corrida_.sumarBajados(n, nuevos, Reloj::now());
    };
    try {
        reintentos.correr([&](const Intento& intento) {
            // What stands at the partial file's name and is not a file goes; a first attempt in a folder
            // this run made has nothing there (and the file is created exclusively, never through a
            // link).
            if (intento.numero > 0 || !sinRestos) despejar(suya, parte.ruta);
            peticion.conexionNueva = intento.conexionNueva;
            const ParteBajada bajada = bajarParte(*servidor_.red, peticion, parte);
            if (bajada.huella != archivo.sha256) throw Fallo::red("huella distinta en " + archivo.ruta);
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

void Instalador::descargar(Entradas lista, const fs::path& carpeta, const PlanesBloques& planes,
                           bool sinRestos) {
    // What partial files keep from earlier runs, and the blocks old versions give, count as in place
    // and are not fetched.
    std::map<std::string, std::int64_t, std::less<>> conservados;
    std::int64_t total = 0, yaEnDisco = 0, escritos = 0;
    for (const ArchivoMan* e : lista) {
        const ArchivoMan& a = *e;
        const auto plan = planes.find(a.ruta.vista());
        const std::int64_t c = plan != planes.end() ? plan->second.locales + plan->second.guardados
                               : sinRestos          ? 0
                                           : bytesConservados({carpeta / (a.ruta + Ajustes::sufijoParte),
                                                               a.tamano, a.sha256, a.ruta.str()});
        if (c > 0) conservados.emplace(a.ruta.str(), c);
        total += a.tamano;
        yaEnDisco += c;
        // What partial files already take on disk: a block update's local blocks are still to be
        // written into its own.
        escritos += plan != planes.end() ? plan->second.guardados : c;
    }
    const std::int64_t porBajar = total - yaEnDisco;
    if (const std::int64_t necesario = total - escritos; necesario >= 1) {
        // Saturated: a release near the largest size must not wrap around and pass the check.
        const std::int64_t conMargen =
            necesario > INT64_MAX - Ajustes::margenEspacio ? INT64_MAX : necesario + Ajustes::margenEspacio;
        const std::int64_t libre = espacioLibre();
        if (libre < conMargen) throw Fallo::espacio(conMargen, libre);
    }
    corrida_.empezarDescargas(porBajar, yaEnDisco);
    corrida_.modo(Fase::desc);
    ordenarPorTamano(lista);
    Cola cola(std::move(lista));
    std::error_code ec;
    const plataforma::Carpeta raiz = plataforma::abrirDebajo(carpeta_, {}, false, ec);
    if (ec) throw Fallo::disco(carpeta_, ec);

    // Each worker drains the queue until it is empty or one of its entries fails for good; the
    // others go on. The first failure is reported once all have stopped.
    std::mutex m;
    std::exception_ptr primero;
    const std::weak_ptr<Instalador> yo = weak_from_this();
    enParalelo(Ajustes::trabajadores, Ajustes::trabajadores, [&](std::size_t, std::stop_token) {
        try {
            while (const ArchivoMan* a = cola.siguiente()) {
                auto inst = yo.lock();
                if (!inst) return;
                auto c = conservados.find(a->ruta.vista());
                auto plan = planes.find(a->ruta.vista());
                inst->bajar(*a, carpeta, c == conservados.end() ? 0 : c->second,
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
