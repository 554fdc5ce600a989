#pragma once
// The application controller: the page's commands in, messages out. It holds the install folder and
// its installer, the preferences and what the launcher knows of the release, and wires the page's
// commands to the parts that keep a state of their own: the one situation (Situacion), the
// update-check schedule (Revisiones), the account-call relay (Relevo), the game watch (VigiaJuego),
// the move and the uninstall (Gestion) and the snapshot mode (Instantanea). It lives on the main
// thread and knows the window only through Anfitrion, and the main thread only through HiloPrincipal.
// Background work runs on threads it owns (Trabajos) and hands its outcome back to the main thread;
// the page's messages are built here and nowhere else.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/cuentas.hpp"
#include "accounts/google.hpp"
#include "installer/instalador.hpp"
#include "juego/juego.hpp"
#include "launch/lanzamiento.hpp"
#include "net/servidor.hpp"
#include "registros/registros.hpp"
#include "shell/anfitrion.hpp"
#include "shell/comandos.hpp"
#include "shell/gestion.hpp"
#include "shell/hilo_principal.hpp"
#include "shell/modo_captura.hpp"
#include "shell/piso_progreso.hpp"
#include "shell/preferencias.hpp"
#include "shell/relevo.hpp"
#include "shell/revisiones.hpp"
#include "shell/situacion.hpp"
#include "shell/trabajos.hpp"
#include "shell/vigia.hpp"

namespace brimharrow {

// Everything the controller is given at creation.
struct Entorno {
    std::shared_ptr<Anfitrion> anfitrion;
    std::shared_ptr<HiloPrincipal> hilo;
    Servidor servidor;                // the release server
    std::shared_ptr<Cuentas> cuentas; // the account client
    Juego juego;                      // the game the launcher installs
    Preferencias preferencias{Preferencias::archivoDelUsuario()};
    std::optional<Captura> captura;
    std::vector<std::string> argumentos; // the command line, program path first (for --guion)
    std::filesystem::path ui;            // the page's folder
    std::unique_ptr<Google> google;      // none: one for the process's account settings
    std::function<std::vector<std::string>()> idiomasPreferidos; // none: the platform's
    std::function<void(const std::string&)> narrar;              // snapshot-mode lines; none: standard output
    std::function<void(const std::string&)> anotar;       // diagnostics lines, any thread; none: not kept
    AbrirPrograma abrirJuego = plataforma::abrirPrograma; // how the game is started
    std::chrono::milliseconds esperaAlJugar{1200};        // from the game's start to the launcher's end
    AbrirVigilado abrirJuegoVigilado = abrirVigilado;     // the same, when the launcher stays open
};

// The install folder for a folder the player names: that folder when it bears the game's name, a
// folder of that name inside it otherwise.
std::filesystem::path carpetaDeJuego(std::filesystem::path elegida, const Juego& juego);

class Programa : public std::enable_shared_from_this<Programa> {
  public:
    static std::shared_ptr<Programa> crear(Entorno entorno);
    // Stops the running order and every background job, and waits for them.
    ~Programa();

    // Start-up: the installer for the preferred folder, the start-up line of the snapshot mode,
    // the window with the page, shown unless taking a snapshot.
    void montar();

    // One command posted by the page, read as its type and handed to its handler; malformed ones
    // are dropped silently. Main thread.
    void recibir(const nlohmann::json& comando);

    // The page finished loading (a navigation of the web view ended). Main thread.
    void alCargar() { captura_.alCargar(); }
    // The window loads the page again, its web process having ended: the page's next "listo" is
    // answered with everything it showed, and nothing starts or stops. Main thread.
    void paginaRecargada() { recargada_ = true; }

    // The application is ending: cancels the installer, asks every background job to stop and waits
    // for their threads, so a running order stops and reports nothing. Main thread.
    void terminar();

    // Sends one message to the page: serialised here, evaluated later on the main thread, in the
    // order sent. Any thread.
    void enviar(const nlohmann::json& mensaje) const;

    // The player closes the window (the window's own close, Ctrl+Q, the page's close button): while
    // an order runs or waits for the network the page asks what to do (message "cerrar"); otherwise
    // the launcher quits. Main thread.
    void pedirCierre();

    // ---- Preferences ------------------------------------------------------------------------------
    // The stored language as it is; otherwise "es" or "en" from the user's preferred languages.
    std::string idioma() const;
    // What the window shows while the page loads, in the player's language.
    std::string textoDeCarga() const { return idioma() == "es" ? "Cargando…" : "Loading…"; }
    // The stored install folder when it is an absolute path; otherwise <data folder>/<game's name>.
    std::filesystem::path carpeta() const;
    // The game's own display setting; otherwise the stored one; otherwise "completa".
    std::string pantalla() const;
    // The stored download rate limit in bytes per second; 0 (none) when unset or not a valid one.
    std::int64_t limite() const;
    // Whether the launcher stays open while the game it started runs (stored "quedarse": "si"); it
    // quits once the game is up otherwise.
    bool quedarse() const;
    // The player's cache or mirror set in the settings (stored "espejo"); "" when unset or not one
    // direccionDeEspejo() takes.
    std::string espejo() const;
    // Where the installer looks for contents before the release's own mirrors and server: the
    // setting, then BRIMHARROW_ESPEJOS (the sources the controller was given), each once.
    std::vector<std::string> fuentesPropias() const;

    // ---- What the page is told (main thread) ------------------------------------------------------
    // The "estado" report, with the screen and the game's state when given.
    void enviarEstado(const std::optional<std::string>& pantalla = std::nullopt,
                      const std::optional<std::string>& juego = std::nullopt);

    // Before an installed game starts, the release's version is asked for; a server that has not
    // answered after this long is taken as away, and the installed game starts.
    static constexpr std::chrono::seconds plazoAntesDeJugar{5};

    // For tests and the host.
    const std::shared_ptr<Instalador>& instalador() const { return instalador_; }
    const Situacion& situacion() const { return situacion_; }
    const TablaDeComandos& comandos() const { return comandos_; }
    // Background jobs (checks, notes, account calls, launches) whose outcome is not handled yet.
    int trabajosEnCurso() const { return trabajos_.enCurso(); }
    const std::optional<Manifiesto>& man() const { return man_; }

  private:
    explicit Programa(Entorno entorno);

    // The handler of every page command.
    void atarComandos();

    // Sends `mensaje` from any thread without keeping the controller alive.
    std::function<void(const nlohmann::json&)> mensajero() const;

    // ---- Checks and orders (ordenes.cpp) ----------------------------------------------------------
    // As the page starts: the state report, the check, and an install cut short goes on.
    void refrescar();
    // The page loaded again (its web process ended and the window reloaded it): it is told what it
    // showed, the order, the wait or the game included; nothing starts or stops.
    void devolverEstado();
    // Asks the server for its current release; an installed game that is behind is updated.
    // `periodica`: a check of a launcher left open, whose failure changes nothing on screen.
    void revisar(bool periodica = false);
    // The periodic check is due: made, unless now is no time for it.
    bool intentarRevision();
    void revisado();
    void falloAlRevisar(const std::exception_ptr& error);
    void comprobarRapido(const std::shared_ptr<Instalador>& instalador, const Manifiesto& m);
    void pedirNovedades(const std::string& version);
    // Starts `orden` for `motivo`, unless something else runs. `informe`: the state report to send
    // either way, once the situation names the order when it starts.
    struct Informe {
        std::optional<std::string> pantalla, juego;
    };
    void orden(Orden orden, Motivo motivo, std::optional<Informe> informe = std::nullopt);
    void finDeOrden(Orden orden, std::exception_ptr error);
    // The order failed because the server could not be reached: the page is told, and it is tried
    // again by itself after a pause that grows with every wait in a row.
    void esperarRed(const Fallo& fallo);
    // Retry: the last order again, now.
    void reintentar();

    // ---- Play (jugar.cpp) -------------------------------------------------------------------------
    void jugar();
    // The release's version, before Play: a newer one is installed first, then the game starts.
    void revisarAntesDeJugar(Situacion::Vez vez);
    // The launch itself: permission, start, and what follows (the launcher's end, or the game
    // watched while the launcher stays open).
    void lanzar();
    void finDeJuego(const ResultadoJuego& r, const EsperarJuego& esperar, bool trasActualizar);
    // The game runs: started by this launcher, which stays open (its end brings the main screen
    // back), or from elsewhere, looked for until it is gone.
    void vigilar(Situacion::Vez vez, EsperarJuego esperar);
    void vigilarDeFuera(Situacion::Vez vez);
    // A game of the install folder started from elsewhere, looked for at rest (the window's return
    // to the front, and every `cadaMirada` while it is in front): found, the main screen says so.
    void buscarJuegoDeFuera();
    void mirarPorElJuego();
    static constexpr std::chrono::milliseconds cadaMirada{5000};
    // The game's end: the main screen, with a word when it ended badly or at once.
    void finDePartida(const std::optional<plataforma::FinHijo>& fin);

    // ---- The install folder (carpeta.cpp) ---------------------------------------------------------
    void elegirCarpeta();
    void carpetaElegida(const std::optional<std::filesystem::path>& elegida);
    // The install folder becomes `carpeta`, taken as it is (a game there is detected as on start).
    void usarCarpeta(const std::filesystem::path& carpeta);
    void mudarJuego();
    void desinstalarJuego();

    // ---- Preferences and the state report (informe_estado.cpp) ------------------------------------
    void ponerLimite(std::int64_t bytesPorSegundo);
    // Stores the player's cache or mirror ("" for none); the installer takes it at once unless
    // something runs, with the next order otherwise.
    void ponerEspejo(const std::string& url);
    // The installer for `carpeta`, with the player's sources as they are now.
    void crearInstalador(const std::filesystem::path& carpeta);
    // The installer made again for its folder when the player's sources changed since it was made.
    // Never under a run: only where no order, move or uninstall holds it.
    void renovarFuentes();
    // The bytes the game and its state files take in the install folder.
    std::int64_t ocupa();

    // ---- Accounts (cuenta.cpp) --------------------------------------------------------------------
    void responderLlamada(const LlamadaApi& llamada, const Respuesta& respuesta);
    void iniciarGoogle(const std::string& cliente);

    void narrar(const std::string& linea) const;
    void anotar(const std::string& linea) const;

    Entorno entorno_;
    std::shared_ptr<Instalador> instalador_;
    std::optional<Manifiesto> man_;
    // The space the last run in this folder found it needed and did not have (Fallo::espacio): what
    // the state report says is needed until a run gets through or the folder changes.
    std::optional<std::int64_t> rechazo_;
    // The window loaded the page again (its web process ended): its next "listo" gets the state back.
    bool recargada_ = false;
    // The look for a game started elsewhere runs (from the first "listo" on).
    bool mirando_ = false;
    // The version whose release notes were asked for last.
    std::string notasDe_;
    // The last wait for the network as the page was told it, and when its pause ends.
    std::optional<nlohmann::json> espera_;
    std::chrono::steady_clock::time_point finEspera_;
    // What the page is shown of one order across its tries.
    std::shared_ptr<PisoProgreso> piso_;
    // The game folder's part of the space the game takes (estado's "ocupa"): a walk of every file, so
    // measured once and again only after something changed the game's files (an order, a move, an
    // uninstall, a change of folder), not for every state message.
    std::optional<std::int64_t> ocupaJuego_;
    TablaDeComandos comandos_;
    Situacion situacion_;
    // Declared before the parts that post through it: what its jobs and timers hand back reaches them
    // only while it exists, and the jobs it joins as it goes use nothing but what they hold.
    Trabajos trabajos_;
    Revisiones revisiones_;
    Relevo relevo_;
    VigiaJuego vigia_;
    Gestion gestion_;
    Instantanea captura_;
};

} // namespace brimharrow
