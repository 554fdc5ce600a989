#pragma once
// The application controller: the page's commands in, messages out; the install folder and its
// installer; the one running order; update checks; preferences; the snapshot mode. It lives on the
// main thread and knows the window only through Anfitrion, and the main thread only through
// HiloPrincipal. Background work (checks, orders, notes, account calls) runs on threads of its own
// and hands its outcome back through HiloPrincipal::publicar.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/cuentas.hpp"
#include "accounts/google.hpp"
#include "accounts/mensajero.hpp"
#include "installer/instalador.hpp"
#include "registros/registros.hpp"
#include "shell/anfitrion.hpp"
#include "shell/hilo_principal.hpp"
#include "shell/preferencias.hpp"

namespace brimharrow {

// The snapshot request of `--captura ARCHIVO [SEGUNDOS]`.
struct Captura {
    std::string archivo;
    double segundos = 12.0;
};

// Everything the controller is given at creation.
struct Entorno {
    std::shared_ptr<Anfitrion> anfitrion;
    std::shared_ptr<HiloPrincipal> hilo;
    Preferencias preferencias{Preferencias::archivoDelUsuario()};
    std::optional<Captura> captura;
    std::vector<std::string> argumentos; // the command line, program path first (for --guion)
    std::filesystem::path ui;            // the page's folder
    std::shared_ptr<Cuentas> cuentas;    // none: the process-wide client
    std::unique_ptr<Google> google;      // none: one for the process's account settings
    std::function<std::vector<std::string>()> idiomasPreferidos; // none: the platform's
    std::function<void(const std::string&)> narrar;              // snapshot-mode lines; none: standard output
    std::function<void(const std::string&)> anotar; // diagnostics lines, any thread; none: not kept
};

class Programa : public std::enable_shared_from_this<Programa> {
  public:
    static std::shared_ptr<Programa> crear(Entorno entorno);
    ~Programa();

    // Start-up: the installer for the preferred folder, the start-up line of the snapshot mode,
    // the window with the page, shown unless taking a snapshot.
    void montar();

    // One command posted by the page; malformed ones are dropped silently. Main thread.
    void recibir(const nlohmann::json& comando);

    // The page finished loading (a navigation of the web view ended). Main thread.
    void alCargar();

    // The application is ending: cancels the installer so a running order stops and reports
    // nothing, then waits a little for it to let go of its files. Main thread.
    void terminar();

    // Sends one message to the page: serialised here, evaluated later on the main thread, in the
    // order sent. Any thread.
    void enviar(const nlohmann::json& mensaje) const;
    // enviar() as the accounts flows take it; it does not keep the controller alive.
    Mensajero mensajero() const;

    // ---- Preferences ------------------------------------------------------------------------------
    // The stored language as it is; otherwise "es" or "en" from the user's preferred languages.
    std::string idioma() const;
    // The stored install folder when it is an absolute path; otherwise <data folder>/Brimharrow.
    std::filesystem::path carpeta() const;
    // The game's own display setting; otherwise the stored one; otherwise "completa".
    std::string pantalla() const;

    // ---- State report and controller (main thread) ------------------------------------------
    void enviarEstado(const std::optional<std::string>& pantalla = std::nullopt,
                      const std::optional<std::string>& juego = std::nullopt);
    void refrescar();
    void revisar();
    void orden(const std::string& nombre);

    // For tests and the host.
    const std::shared_ptr<Instalador>& instalador() const { return instalador_; }
    bool ordenEnMarcha() const { return tarea_.has_value(); }
    // Checks and note requests whose outcome has not been handled yet.
    int trabajosEnCurso() const { return *enCurso_; }
    const std::optional<std::string>& ultimaOrden() const { return ultimaOrden_; }
    const std::optional<Manifiesto>& man() const { return man_; }

  private:
    explicit Programa(Entorno entorno);

    // Runs `trabajo` on a thread of its own, then `fin` with its outcome on the main thread, if the
    // controller still exists. Main thread.
    template <class T>
    void enSegundoPlano(std::function<T()> trabajo,
                        std::function<void(Programa&, std::optional<T>, std::exception_ptr)> fin);

    void elegirCarpeta();
    void carpetaElegida(const std::optional<std::filesystem::path>& elegida);
    void falloAlRevisar(const std::exception_ptr& error);
    void comprobarRapido(const std::shared_ptr<Instalador>& instalador, const Manifiesto& m);
    void pedirNovedades(const std::string& version);
    void finDeOrden(const std::string& nombre, std::exception_ptr error);
    void programarCaptura();
    void guardarCaptura(const Imagen& imagen);
    void narrar(const std::string& linea) const;
    void anotar(const std::string& linea) const;
    void jugar();

    Entorno entorno_;
    std::shared_ptr<Instalador> instalador_;
    // The running order: its name and the thread's end.
    struct Tarea {
        std::string nombre;
        std::future<void> fin;
    };
    std::optional<Tarea> tarea_;
    std::optional<Manifiesto> man_;
    std::optional<std::string> ultimaOrden_;
    bool capturada_ = false;
    std::shared_ptr<int> enCurso_ = std::make_shared<int>(0); // main thread only
    // The threads of checks and note requests; the controller waits for them when it goes, so
    // none outlives it. Declared last: they end before the fields they report to.
    std::vector<std::future<void>> trabajos_;
};

} // namespace brimharrow
