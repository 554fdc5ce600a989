/*
 * Wires a controller to the recording host and to a queue that the test thread drains. The
 * constructor points the data and configuration variables into the temporary folder, so this has
 * happened before crear() builds the controller. The waiting helpers then run that same queue
 * until a condition holds.
 */
#include "anfitrion_falso.hpp"

#include <cstdlib>

#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"

namespace brimharrow::prueba {

Banco::Banco(Servidor s) : servidor(std::move(s)) {
    ::setenv("XDG_DATA_HOME", (dir / "datos").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("HOME", dir.ruta().c_str(), 1);
}

Banco::~Banco() {
    // Empty when the test never called crear() or reset it. Draining here runs what terminar()
    // left queued while the host and narracion still exist.
    if (programa) {
        programa->terminar();
        cola->procesar();
    }
}

Programa& Banco::crear(std::function<void(Entorno&)> modificar) {
    Entorno e;
    e.anfitrion = host;
    e.hilo = cola;
    e.servidor = servidor;
    e.juego = Juego::brimharrow();
    // An account server nobody answers at, unless the test gives one.
    e.cuentas = Cuentas::crear({.base = "https://127.0.0.1:9/cuentas",
                                .archivo = dir / "sesion.json",
                                .huella = BRIMHARROW_HUELLA_PRUEBAS});
    e.preferencias = preferencias();
    e.ui = dir / "ui";
    e.argumentos = {"brimharrow"};
    e.idiomasPreferidos = [] { return std::vector<std::string>{"es_ES"}; };
    e.narrar = [this](const std::string& l) { narracion.push_back(l); };
    // Runs last, so a test can replace any default above.
    if (modificar) modificar(e);
    programa = Programa::crear(std::move(e));
    programa->montar();
    return *programa;
}

bool Banco::esperar(const std::function<bool()>& condicion) {
    return cola->esperar(condicion, std::chrono::seconds(60));
}

std::optional<std::size_t> Banco::esperarMensaje(const std::function<bool(const nlohmann::json&)>& es,
                                                 std::size_t desde) {
    std::optional<std::size_t> r;
    esperar([&] {
        // Rescans from `desde` on each call, so a message already there counts at once; a timeout
        // leaves `r` empty.
        for (std::size_t i = desde; i < host->mensajes.size(); ++i)
            if (es(host->mensajes[i])) return (r = i), true;
        return false;
    });
    return r;
}

void Banco::calmar() {
    // Needs crear() first. An order pausing for the server does not count as running.
    esperar([&] { return !programa->situacion().ordenEnMarcha() && programa->trabajosEnCurso() == 0; });
    cola->procesar(); // the messages they sent last
}

void instalarEn(const std::filesystem::path& carpeta, const Servidor& servidor) {
    Instalador::crear(carpeta, servidor, Juego::brimharrow())->instalar("es");
}

} // namespace brimharrow::prueba
