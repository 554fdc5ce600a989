// Update checks and orders: what the launcher does by itself once the page is ready, and the
// installs, updates and repairs the page asks for, one at a time.

#include <thread>

#include "net/red.hpp"
#include "net/servidor.hpp"
#include "platform/formato_c.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

// Runs `trabajo` on a thread of its own and `fin` on the main thread, through the queue. `fin`
// gets either a value or the exception that `trabajo` threw. The thread holds the controller only
// weakly, so a pending job doesn't keep it alive, and `fin` is skipped once it is gone.
template <class T>
void Programa::enSegundoPlano(std::function<T()> trabajo,
                              std::function<void(Programa&, std::optional<T>, std::exception_ptr)> fin) {
    // Counted before the thread starts and uncounted in the posted entry, which does so even when
    // the controller no longer exists.
    ++*enCurso_;
    // Destroying a future from std::async blocks until its thread ends, so only those already
    // finished are dropped here. Erasing a running one would stall the caller.
    std::erase_if(trabajos_, [](const std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    trabajos_.push_back(
        std::async(std::launch::async, [yo = weak_from_this(), hilo = entorno_.hilo, enCurso = enCurso_,
                                        trabajo = std::move(trabajo), fin = std::move(fin)] {
            std::optional<T> valor;
            std::exception_ptr error;
            try {
                valor = trabajo();
            } catch (...) {
                error = std::current_exception();
            }
            // Moved, not copied: once posted, nothing of the outcome stays on this thread.
            hilo->publicar([yo, enCurso, fin, valor = std::move(valor), error = std::move(error)] {
                --*enCurso;
                if (auto p = yo.lock()) fin(*p, std::move(valor), error);
            });
        }));
}

// Shows the state that fits the install folder, then looks for a newer version. An interrupted
// install resumes without being asked. Its order is already in `tarea_` when the check's result
// arrives, so that result leaves the page's state alone and only fetches the notes.
void Programa::refrescar() {
    if (instalador_->versionInstalada()) {
        enviarEstado("principal", "consultando");
    } else if (instalador_->instalacionInterrumpida()) {
        enviarEstado("principal", "trabajando");
        orden("instalar");
    } else {
        enviarEstado("instalar");
    }
    revisar();
}

void Programa::revisar() {
    // The callbacks keep this installer, because choosing another folder replaces `instalador_`
    // while the check is under way.
    auto I = instalador_;
    std::optional<std::filesystem::path> carpeta;
    if (I->versionInstalada()) carpeta = I->carpeta();
    enSegundoPlano<Manifiesto>([carpeta] { return Instalador::manifiestoRemoto(carpeta); },
                               [I](Programa& p, std::optional<Manifiesto> m, std::exception_ptr error) {
                                   if (!m) return p.falloAlRevisar(error);
                                   p.man_ = *m;
                                   if (p.tarea_) return p.pedirNovedades(m->version);
                                   if (I->versionInstalada()) return p.comprobarRapido(I, *m);
                                   p.enviarEstado();
                                   p.pedirNovedades(m->version);
                               });
}

// Decides whether an installed game is ready to play. The version comparison comes first, and a
// mismatch skips the file check altogether. A failed check starts an "actualizar" order by itself.
void Programa::comprobarRapido(const std::shared_ptr<Instalador>& I, const Manifiesto& m) {
    const auto inicio = std::chrono::steady_clock::now();
    enSegundoPlano<bool>(
        [I, m] { return !I->necesitaActualizar(m.version) && I->comprobacionRapida(m); },
        [I, inicio, version = m.version](Programa& p, std::optional<bool> bien, std::exception_ptr) {
            // The check itself never fails; a surprise counts as "something to fix".
            const bool enOrden = bien.value_or(false);
            if (p.entorno_.captura) {
                const std::chrono::duration<double> s = std::chrono::steady_clock::now() - inicio;
                p.narrar(formatoC("comprobación rápida: %s en %.2f s",
                                  enOrden ? "todo en orden" : "hay algo que arreglar", s.count()));
            }
            // The result counts only if no order has begun and the folder is still the one that
            // was checked; otherwise it would describe the wrong install. The notes are requested
            // in either case.
            if (!p.tarea_ && p.instalador_ == I) {
                if (enOrden) {
                    p.enviarEstado(std::nullopt, "listo");
                } else {
                    p.enviarEstado();
                    p.orden("actualizar");
                }
            }
            p.pedirNovedades(version);
        });
}

// With a game installed, any failure of the check shows as "sinred" instead of an error, whatever
// the exception was. Without one, the error itself goes to the page. A running order keeps the
// page to itself.
void Programa::falloAlRevisar(const std::exception_ptr& error) {
    if (tarea_) return;
    if (instalador_->versionInstalada())
        enviarEstado(std::nullopt, "sinred");
    else
        enviar(mensajeError(error));
}

void Programa::pedirNovedades(const std::string& version) {
    enSegundoPlano<nlohmann::json>(
        [version]() -> nlohmann::json {
            auto notas = decodificar<Novedades>(
                Red::compartida().datos(enServidor("descargas/novedades.json"), 4u << 20));
            // A JSON null stands for "no notes", here and when the message builder returns
            // nothing; the completion tests for it before sending.
            if (!notas) return nullptr;
            return mensajeNovedades(version, *notas).value_or(nullptr);
        },
        [](Programa& p, std::optional<nlohmann::json> m, std::exception_ptr) {
            // Notes are a courtesy: no notes, no message.
            if (m && !m->is_null()) p.enviar(*m);
        });
}

// Starts an order on its own thread unless one is running, in which case the request is dropped.
// "instalar" and "actualizar" make the same installer call; only "reparar" changes its flag.
void Programa::orden(const std::string& nombre) {
    if (tarea_) return;
    if (entorno_.captura) narrar("orden " + nombre);
    anotar("orden " + nombre);
    ultimaOrden_ = nombre;
    std::weak_ptr<Programa> yo = weak_from_this();
    // Set before the thread starts, so the installer has its callback from the first step. It
    // holds the controller weakly: the controller owns the installer, and a strong pointer here
    // would form a cycle that keeps both alive.
    instalador_->alProgreso = [yo, enviar = mensajero()](const Progreso& pr) {
        if (!yo.expired()) enviar(mensajeProgreso(pr));
    };
    auto I = instalador_;
    const bool reparar = nombre == "reparar";
    auto fin =
        std::async(std::launch::async, [I, idioma = idioma(), reparar, nombre, yo, hilo = entorno_.hilo] {
            std::exception_ptr error;
            try {
                I->instalar(idioma, reparar);
            } catch (...) {
                error = std::current_exception();
            }
            hilo->publicar([yo, nombre, error = std::move(error)] {
                if (auto p = yo.lock()) p->finDeOrden(nombre, error);
            });
        });
    // The ending arrives through the main thread's queue, so it cannot run before this assignment
    // as long as orders are started on that thread.
    tarea_ = Tarea{nombre, std::move(fin)};
}

// Runs on the main thread after the order's thread is done. `tarea_` is cleared before anything is
// reported, so a new order can start whether this one succeeded or failed.
void Programa::finDeOrden(const std::string& nombre, std::exception_ptr error) {
    // The order's thread has posted this as its last act; waiting for it is immediate.
    tarea_.reset();
    if (!error) {
        const std::string linea = "terminó " + nombre + ": " + instalador_->versionInstalada().value_or("?");
        if (entorno_.captura) narrar(linea);
        anotar(linea);
        enviarEstado("principal", "listo");
        if (nombre == "reparar") enviar({{"t", "aviso"}, {"clave", "reparado"}});
        return;
    }
    try {
        // Rethrown just to sort it by type: a cancellation stays silent, and anything else becomes
        // an error message for the page.
        std::rethrow_exception(error);
    } catch (const Cancelado&) {
        // The launcher is quitting (or the installer was replaced): nothing to tell.
    } catch (...) {
        enviar(mensajeError(error));
    }
}

} // namespace brimharrow
