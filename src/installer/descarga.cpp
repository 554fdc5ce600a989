// The download phase: free-space check, six workers largest first, partial files verified before
// they replace anything, retries, pause and cancel.

#include <thread>

#include "installer/ajustes.hpp"
#include "installer/cola.hpp"
#include "installer/instalador.hpp"
#include "installer/paralelo.hpp"
#include "net/red.hpp"
#include "platform/archivos.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Sleeps up to `espera`, waking early when the installer is cancelled (or gone).
void dormir(const std::weak_ptr<Instalador>& inst, std::chrono::milliseconds espera) {
    const auto fin = Reloj::now() + espera;
    while (Reloj::now() < fin) {
        auto i = inst.lock();
        if (!i || i->cancelado()) return;
        i.reset();
        std::this_thread::sleep_for(
            std::min<Reloj::duration>(std::chrono::milliseconds(100), fin - Reloj::now()));
    }
}

} // namespace

void Instalador::registrarTarea(const std::shared_ptr<TareaRed>& t) {
    bool parar;
    {
        std::lock_guard l(candado);
        tareas.push_back(t);
        parar = _pausado || _cancelado;
    }
    // A pause that took its copy of the tasks just before this one was added is caught here.
    if (parar) t->cancelar();
}

void Instalador::quitarTarea(const TareaRed* t) {
    std::lock_guard l(candado);
    std::erase_if(tareas, [t](const std::shared_ptr<TareaRed>& x) { return x.get() == t; });
}

void Instalador::restarHecho(std::int64_t n) {
    std::lock_guard l(candado);
    hecho -= n;
}

void Instalador::bajar(const ArchivoMan& archivo, const fs::path& carpeta) {
    const fs::path final = carpeta / archivo.ruta;
    const fs::path parte = carpeta / (archivo.ruta + Ajustes::sufijoParte);
    const std::string url = servidor_.en("descargas/archivos/" + archivo.sha256);
    const std::weak_ptr<Instalador> yo = weak_from_this();

    std::error_code ec;
    fs::create_directories(final.parent_path(), ec);
    if (ec) throw Fallo::disco(final.parent_path(), ec);

    for (int intento = 0;;) {
        while (pausado() && !cancelado())
            std::this_thread::sleep_for(Ajustes::sondeoPausa);
        if (cancelado()) throw Cancelado{};

        Contador contador;
        std::shared_ptr<TareaRed> tarea;
        std::exception_ptr error;
        try {
            // The transfer hashes the partial file as it writes it, reading each part back from the
            // file: the digest of the bytes on disk, without a second pass over a large file.
            std::string huella;
            servidor_.red->baja(
                url, parte,
                [&contador, &yo, &archivo](std::int64_t n) {
                    // A body past the promised size is wrong whatever follows: stop it now, before
                    // an endless one fills the disk.
                    if (n > archivo.tamano - contador.valor())
                        throw Fallo::red("más de " + std::to_string(archivo.tamano) + " bytes en " +
                                         archivo.ruta);
                    contador.sumar(n);
                    if (auto i = yo.lock()) i->sumarBajados(n);
                },
                [this, &tarea](std::shared_ptr<TareaRed> t) {
                    tarea = t;
                    registrarTarea(t);
                },
                &huella);
            if (huella != archivo.sha256) throw Fallo::red("huella distinta en " + archivo.ruta);
            fs::rename(parte, final); // replaces the old file only now that the new one is verified
            // Its way to the disk starts now; the run waits for it once, before vouching for it.
            plataforma::empezarVolcado(final);
            {
                std::lock_guard l(candado);
                hecho += archivo.tamano - contador.valor();
            }
            {
                std::lock_guard l(candado);
                archivos += 1;
            }
            quitarTarea(tarea.get());
            return;
        } catch (...) {
            error = std::current_exception();
        }

        // Failure path: the attempt's bytes are taken back and its partial file removed.
        quitarTarea(tarea.get());
        restarHecho(contador.valor());
        fs::remove(parte, ec);
        if (cancelado()) throw Cancelado{};
        try {
            std::rethrow_exception(error);
        } catch (const Cancelado&) {
            continue; // cancelled by a pause: start again from byte 0, no attempt used
        } catch (const Fallo& f) {
            if (f.caso() == Fallo::Caso::disco || intento >= Ajustes::intentosPorArchivo - 1) throw;
        } catch (const std::system_error& e) {
            if (intento >= Ajustes::intentosPorArchivo - 1) throw Fallo::red(e.code().message());
        } catch (const std::exception& e) {
            if (intento >= Ajustes::intentosPorArchivo - 1) throw Fallo::red(e.what());
        }
        dormir(yo, servidor_.red->plazos().reintento * (intento + 1));
        ++intento;
    }
}

void Instalador::descargar(std::vector<ArchivoMan> lista, const fs::path& carpeta) {
    std::int64_t total = 0;
    for (const auto& a : lista)
        total += a.tamano;
    if (total >= 1) {
        const std::int64_t libre = espacioLibre();
        if (libre < total + Ajustes::margenEspacio)
            throw Fallo::espacio(total + Ajustes::margenEspacio, libre);
    }
    {
        std::lock_guard l(candado);
        _porBajar = total;
    }
    modo(Fase::desc);
    ordenarPorTamano(lista);
    Cola cola(std::move(lista));

    // Each worker drains the queue until it is empty or one of its entries fails for good; the
    // others go on. The first failure is reported once all have stopped.
    std::mutex m;
    std::exception_ptr primero;
    const std::weak_ptr<Instalador> yo = weak_from_this();
    enParalelo(Ajustes::trabajadores, Ajustes::trabajadores, [&](std::size_t, std::stop_token) {
        try {
            while (auto a = cola.siguiente()) {
                auto inst = yo.lock();
                if (!inst) return;
                inst->bajar(*a, carpeta);
            }
        } catch (...) {
            std::lock_guard l(m);
            if (!primero) primero = std::current_exception();
        }
    });
    if (primero) std::rethrow_exception(primero);
}

} // namespace brimharrow
