#pragma once
// The application controller: the page's commands in, messages out; the install folder and its
// installer; the one running order; update checks; preferences; account calls and the game launch;
// the snapshot mode. It lives on the main thread and knows the window only through Anfitrion, and
// the main thread only through HiloPrincipal. Background work runs on threads it owns (Trabajos) and
// hands its outcome back to the main thread; the page's messages are built here and nowhere else.

#include <chrono>
#include <deque>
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
#include "shell/hilo_principal.hpp"
#include "shell/piso_progreso.hpp"
#include "shell/preferencias.hpp"
#include "shell/trabajos.hpp"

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

// What the launcher knows of the game's own process.
enum class Partida {
    ninguna, // not running, as far as the launcher knows
    jugando, // started by this launcher, which stays open and waits for its end
    deFuera, // running, not started by this launcher (or by one that left): looked at now and then
};

// The install folder for a folder the player names: that folder when it bears the game's name, a
// folder of that name inside it otherwise.
std::filesystem::path carpetaDeJuego(std::filesystem::path elegida, const Juego& juego);

// The path with the home folder written as "~" when it starts with it (whole components only).
std::string abreviar(const std::filesystem::path& ruta);

class Programa : public std::enable_shared_from_this<Programa> {
  public:
    static std::shared_ptr<Programa> crear(Entorno entorno);
    // Stops the running order and every background job, and waits for them.
    ~Programa();

    // Start-up: the installer for the preferred folder, the start-up line of the snapshot mode,
    // the window with the page, shown unless taking a snapshot.
    void montar();

    // One command posted by the page; malformed ones are dropped silently. Main thread.
    void recibir(const nlohmann::json& comando);

    // The page finished loading (a navigation of the web view ended). Main thread.
    void alCargar();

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
    // The stored install folder when it is an absolute path; otherwise <data folder>/Brimharrow.
    std::filesystem::path carpeta() const;
    // The game's own display setting; otherwise the stored one; otherwise "completa".
    std::string pantalla() const;
    // The stored download rate limit in bytes per second; 0 (none) when unset or not a valid one.
    std::int64_t limite() const;
    // Whether the launcher stays open while the game it started runs (stored "quedarse": "si"); it
    // quits once the game is up otherwise.
    bool quedarse() const;
    // The largest limit the page may set: 10 GB/s, beyond any link.
    static constexpr std::int64_t limiteMaximo = 10'000'000'000;
    // Account calls: at most this many run at once and this many more wait for their turn; calls past
    // that are answered at once as failed (no answer, estado 0).
    static constexpr int llamadasALaVez = 4;
    static constexpr std::size_t llamadasEnEspera = 64;

    // ---- State report and controller (main thread) ------------------------------------------
    void enviarEstado(const std::optional<std::string>& pantalla = std::nullopt,
                      const std::optional<std::string>& juego = std::nullopt);
    void refrescar();
    // Asks the server for its current release; an installed game that is behind is updated.
    // `periodica`: a check of a launcher left open, whose failure changes nothing on screen.
    void revisar(bool periodica = false);
    // While the window is open, the release is checked every `cadaRevision`, and when the player
    // comes back to the window and the last check is `revisionVieja` old or more.
    static constexpr std::chrono::minutes cadaRevision{30};
    static constexpr std::chrono::minutes revisionVieja{10};
    // `otraVez`: the last order tried again; its progress on the page does not go back.
    void orden(Orden orden, bool otraVez = false);

    // ---- Play ------------------------------------------------------------------------------------
    // Before an installed game starts, the release's version is asked for; a server that has not
    // answered after this long is taken as away, and the installed game starts.
    static constexpr std::chrono::seconds plazoAntesDeJugar{5};
    // A game watched by the launcher that ends sooner than this after its start "closed at once".
    static constexpr std::chrono::seconds juegoBreve{10};
    // A game running from elsewhere is looked for this often, until it is gone.
    static constexpr std::chrono::seconds cadaVistazo{2};
    Partida partida() const { return partida_; }

    // For tests and the host.
    const std::shared_ptr<Instalador>& instalador() const { return instalador_; }
    bool ordenEnMarcha() const { return ordenEnMarcha_; }
    // An order that lost the server waits to try again by itself.
    bool esperandoRed() const { return esperando_; }
    // The pause before the next try after `esperas` waits in a row: 2, 4, 8, 16, 32, then 60 s.
    static std::chrono::seconds pausaDeEspera(int esperas);
    // Background jobs (checks, notes, account calls, launches) whose outcome is not handled yet.
    int trabajosEnCurso() const { return trabajos_.enCurso(); }
    const std::optional<Orden>& ultimaOrden() const { return ultimaOrden_; }
    const std::optional<Manifiesto>& man() const { return man_; }

  private:
    explicit Programa(Entorno entorno);

    // Runs trabajo(parar) on a thread the controller owns, then fin(*this, outcome) on the main
    // thread if the controller still exists. Main thread.
    template <class T>
    void enSegundoPlano(std::function<T(std::stop_token)> trabajo,
                        std::function<void(Programa&, std::optional<T>, std::exception_ptr)> fin);

    // Sends `mensaje` from any thread without keeping the controller alive.
    std::function<void(const nlohmann::json&)> mensajero() const;

    // Folder chooser.
    void elegirCarpeta();
    void carpetaElegida(const std::optional<std::filesystem::path>& elegida);
    // The install folder becomes `carpeta`, taken as it is (a game there is detected as on start).
    void usarCarpeta(const std::filesystem::path& carpeta);
    // Managing the install: the game moved to the folder just chosen, or removed.
    void mudarJuego();
    void desinstalarJuego();
    // A move cut short in the preferred folder is finished or rolled back before anything else.
    void retomarMudanzaPendiente();
    // Checks and orders.
    void falloAlRevisar(const std::exception_ptr& error);
    // A check reached the server: its time goes to the page, and the next periodic one is due in
    // `cadaRevision`.
    void revisado();
    // The next periodic check, `cadaRevision` from now, under `turno` (a new turn when none): a
    // check made meanwhile starts another turn and makes this one stale. Returns the turn.
    std::uint64_t programarRevision(std::optional<std::uint64_t> turno = std::nullopt);
    void comprobarRapido(const std::shared_ptr<Instalador>& instalador, const Manifiesto& m);
    void pedirNovedades(const std::string& version);
    void finDeOrden(Orden orden, std::exception_ptr error);
    // The order failed because the server could not be reached: the page is told, and it is tried
    // again by itself after a pause that grows with every wait in a row.
    void esperarRed(const Fallo& fallo);
    // Stops waiting: a pending try is forgotten. `olvidar`: the pauses start short again.
    void dejarDeEsperar(bool olvidar);
    void ponerLimite(std::int64_t bytesPorSegundo);
    // Account calls and the launch.
    void relevar(LlamadaApi llamada);
    void lanzarLlamada(LlamadaApi llamada);
    void iniciarGoogle(const std::string& cliente);
    void jugar();
    // The release's version, before Play: a newer one is installed first, then the game starts.
    void revisarAntesDeJugar();
    // The launch itself: permission, start, and what follows (the launcher's end, or the game
    // watched while the launcher stays open).
    void lanzar();
    void finDeJuego(const ResultadoJuego& r, const EsperarJuego& esperar);
    // The game this launcher started runs; its end brings the main screen back.
    void vigilar(EsperarJuego esperar);
    // The game runs, started elsewhere: it is looked for every `cadaVistazo` until it is gone.
    void vigilarDeFuera();
    void mirarDeFuera(std::uint64_t turno);
    // The game's end: the main screen, with a word when it ended badly or at once.
    void finDePartida(const std::optional<plataforma::FinHijo>& fin);
    // Snapshot mode.
    void programarCaptura();
    void guardarCaptura(const Imagen& imagen);

    void narrar(const std::string& linea) const;
    void anotar(const std::string& linea) const;

    Entorno entorno_;
    std::shared_ptr<Instalador> instalador_;
    bool ordenEnMarcha_ = false;
    std::optional<Manifiesto> man_;
    std::optional<Orden> ultimaOrden_;
    std::shared_ptr<PisoProgreso> piso_;
    // The last check that reached the server (seconds since 1970), for the page; and whether one
    // was made within `revisionVieja` (false once that much time has passed since).
    std::int64_t revisado_ = 0;
    bool revisionReciente_ = false;
    std::uint64_t turnoRevision_ = 0; // a stale periodic timer does nothing
    std::deque<LlamadaApi> llamadasPendientes_;
    int llamadasEnCurso_ = 0;
    bool esperando_ = false;
    int esperas_ = 0;               // waits for the network in a row
    std::uint64_t turnoEspera_ = 0; // a try scheduled under another turn is stale
    bool capturada_ = false;
    // A folder chosen while a game is installed: the page asks whether to move the game there.
    std::optional<std::filesystem::path> carpetaPendiente_;
    // What the page is told once it is ready, about a move the start finished or rolled back.
    std::optional<nlohmann::json> avisoAlEmpezar_;
    // The game folder's part of the space the game takes (estado's "ocupa"): a walk of every file, so
    // measured once and again only after something changed the game's files (an order, a move, an
    // uninstall, a change of folder), not for every state message.
    std::optional<std::int64_t> ocupaJuego_;
    // The bytes the game and its state files take in the install folder.
    std::int64_t ocupa();
    // Play: a launch (or the check before it) under way; Play once the running update ends; the
    // page was told "abriendo" (the update before Play ended); the game's process; its turn (a
    // stale watch does nothing); whether it ran `juegoBreve`.
    bool lanzando_ = false;
    bool jugarTras_ = false;
    bool abriendo_ = false;
    Partida partida_ = Partida::ninguna;
    std::uint64_t turnoPartida_ = 0;
    bool partidaAsentada_ = false;
    bool revisarTrasPartida_ = false; // a check or update was left for the game's end
    std::uint64_t turnoAntesDeJugar_ = 0;
    // Declared last: its jobs are stopped and joined before the fields they report to go.
    Trabajos trabajos_;
};

template <class T>
void Programa::enSegundoPlano(std::function<T(std::stop_token)> trabajo,
                              std::function<void(Programa&, std::optional<T>, std::exception_ptr)> fin) {
    trabajos_.lanzar<T>(std::move(trabajo), [yo = weak_from_this(), fin = std::move(fin)](
                                                std::optional<T> valor, std::exception_ptr e) {
        if (auto p = yo.lock()) fin(*p, std::move(valor), e);
    });
}

} // namespace brimharrow
