#pragma once
// The console lines of the headless run: throttled progress lines and the final HECHO / FALLO line.

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "installer/instalador.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

// "prep 0.00/0.00 GB · 0.0 MB/s · 0/0", plus " · por bajar N MB" (what is left of the run's downloads)
// once porBajar is known.
std::string lineaProgreso(const Progreso& p);
// "HECHO en N s · versión V"; "?" when no version is installed.
std::string lineaHecho(double segundos, const std::optional<std::string>& version);
// "FALLO clave detalle depuración" for a Fallo, "FALLO " + the description for anything else.
std::string lineaFallo(std::exception_ptr error);

// Prints at most one progress line every 2 seconds, the first one always. Reports may arrive from
// several threads at the same moment; whole lines are written under one lock.
class ImpresoraProgreso {
  public:
    // Receives one line without its newline.
    using Salida = std::function<void(const std::string& linea)>;
    using FuenteReloj = std::function<Instante()>;

    // Writes lines followed by a newline to standard output.
    ImpresoraProgreso();
    ImpresoraProgreso(Salida salida, FuenteReloj reloj);

    // Any thread. Drops the report when the last printed line is less than 2 s old.
    void imprimir(const Progreso& p);
    // Any thread. Writes the line unconditionally (the final line of the run).
    void escribir(const std::string& linea);
    Instante ahora() const { return reloj_(); }

  private:
    const Salida salida_;
    const FuenteReloj reloj_;
    std::mutex candado;
    std::optional<Instante> ultima; // none until the first line, so the first report always prints
};

} // namespace brimharrow
