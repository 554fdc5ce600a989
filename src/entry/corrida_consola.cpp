/*
 * Runs the install on a worker thread and turns its outcome into one final line and an exit
 * status.
 */
#include "entry/corrida_consola.hpp"

#include <chrono>
#include <exception>
#include <thread>

namespace brimharrow {

int correrPrueba(const std::function<void()>& instalar,
                 const std::function<std::optional<std::string>()>& versionInstalada,
                 ImpresoraProgreso& impresora) {
    int estado = 1;
    std::thread tarea([&] {
        const Instante inicio = impresora.ahora();
        try {
            instalar();
            const auto version = versionInstalada();
            const std::chrono::duration<double> transcurrido = impresora.ahora() - inicio;
            impresora.escribir(lineaHecho(transcurrido.count(), version));
            // Set only after the line is written, so a throw from versionInstalada also ends as
            // FALLO.
            estado = 0;
        } catch (...) {
            impresora.escribir(lineaFallo(std::current_exception()));
            estado = 1;
        }
    });
    // The thread writes estado by reference, so it is read only after the join.
    tarea.join();
    return estado;
}

} // namespace brimharrow
