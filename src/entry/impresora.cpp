#include "entry/impresora.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fallos/fallo.hpp"
#include "platform/formato_c.hpp"

namespace brimharrow {

namespace {
constexpr auto intervalo = std::chrono::seconds(2);

void aSalidaEstandar(const std::string& linea) {
    const std::string conSalto = linea + "\n";
    std::fwrite(conSalto.data(), 1, conSalto.size(), stdout);
}
} // namespace

std::string lineaProgreso(const Progreso& p) {
    std::string linea = formatoC("%s %.2f/%.2f GB · %.1f MB/s · %d/%d", nombreFase(p.modo), p.hecho / 1e9,
                                 p.total / 1e9, p.vel / 1e6, p.archivos, p.totalArchivos);
    // What is left to fetch: the run's downloads less what of the whole has come, as the page shows it.
    if (p.porBajar >= 0) {
        const std::int64_t quedan =
            p.total > 0 ? std::min(p.porBajar, std::max<std::int64_t>(0, p.total - p.hecho)) : p.porBajar;
        linea += formatoC(" · por bajar %.1f MB", static_cast<double>(quedan) / 1e6);
    }
    return linea;
}

namespace {

// A text from the game or the server on one line of the console: control bytes (a NUL, a line break)
// as \xNN, so they neither cut the line nor reach the terminal raw; a backslash doubled.
std::string visible(std::string_view texto) {
    std::string r;
    for (const char c : texto) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f)
            r += formatoC("\\x%02x", b);
        else if (c == '\\')
            r += "\\\\";
        else
            r += c;
    }
    return r;
}

} // namespace

std::string lineaHecho(double segundos, const std::optional<std::string>& version) {
    return formatoC("HECHO en %.0f s · versión ", segundos) + (version ? visible(*version) : "?");
}

std::string lineaFallo(std::exception_ptr error) {
    if (!error) return "FALLO error desconocido";
    try {
        std::rethrow_exception(error);
    } catch (const Fallo& f) {
        return "FALLO " + f.clave() + " " + f.detalle() + " " + f.depuracion();
    } catch (const std::exception& e) {
        return std::string("FALLO ") + e.what();
    } catch (...) {
        return "FALLO error desconocido";
    }
}

ImpresoraProgreso::ImpresoraProgreso() : ImpresoraProgreso(aSalidaEstandar, Reloj::now) {}

ImpresoraProgreso::ImpresoraProgreso(Salida salida, FuenteReloj reloj)
    : salida_(std::move(salida)), reloj_(std::move(reloj)) {}

void ImpresoraProgreso::imprimir(const Progreso& p) {
    // Held across check, format and write so that two reports at the same moment give one line
    // and lines never mix.
    std::lock_guard bloqueo(candado);
    const Instante ahora = reloj_();
    if (ultima && ahora - *ultima < intervalo) return;
    ultima = ahora;
    salida_(lineaProgreso(p));
}

void ImpresoraProgreso::escribir(const std::string& linea) {
    std::lock_guard bloqueo(candado);
    salida_(linea);
}

} // namespace brimharrow
