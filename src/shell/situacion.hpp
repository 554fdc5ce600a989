#pragma once
// What the controller is doing, as one value: nothing; an order, and why it runs; a wait for the
// network; Play under way; the game running; a move or an uninstall. Every change of it is made
// here, so the rules of what may follow what are in one place, and a test drives them without a
// window. Each situation entered gets a number of its own (Vez): a timer or a job posted for one
// situation checks that it is still the current one before it acts, so a late one does nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "shell/comandos.hpp"

namespace brimharrow {

// Why an order runs.
enum class Motivo {
    jugador,      // the player asked for it
    lanzador,     // the launcher's own: an update after a check, an install that was cut short
    antesDeJugar, // Play found a newer release: the game starts once it is in
    reintento,    // tried again, after a wait for the network or on Retry
};

// "jugador", "lanzador", "antesDeJugar", "reintento": what the page is told.
const char* nombreMotivo(Motivo motivo);

// What is done to the install from the settings.
enum class Cambio { mudanza, desinstalacion };

namespace situacion {

// Nothing runs.
struct Libre {
    bool operator==(const Libre&) const = default;
};

// An order runs on the install folder.
struct EnOrden {
    Orden orden;     // what runs, and what Retry repeats
    Orden titulo;    // what the page calls it: an update that finds its release in place mends files
    Motivo motivo;   // why
    int esperas = 0; // waits for the network in a row before this try
    bool operator==(const EnOrden&) const = default;
};

// An order lost the server and waits to try again by itself.
struct Esperando {
    Orden orden;
    Orden titulo;
    Motivo motivo;   // why the order that waits ran
    int esperas = 1; // in a row, this one included
    bool operator==(const Esperando&) const = default;
};

// Play: the release's version asked for first (consultando), then the permission and the start.
struct Lanzando {
    bool consultando = false;
    bool trasActualizar = false; // the update Play asked for is done: the page shows "abriendo"
    bool operator==(const Lanzando&) const = default;
};

// The game this launcher started runs, and the launcher stays open and waits for its end.
struct Jugando {
    bool asentado = false; // it has run long enough not to count as closed at once
    bool operator==(const Jugando&) const = default;
};

// The game of this folder runs, started elsewhere (or by a launcher that left).
struct DeFuera {
    bool operator==(const DeFuera&) const = default;
};

// The game is moved to another folder, or removed.
struct Gestionando {
    Cambio cambio;
    bool operator==(const Gestionando&) const = default;
};

using Estado = std::variant<Libre, EnOrden, Esperando, Lanzando, Jugando, DeFuera, Gestionando>;

} // namespace situacion

// The pause before the next try after `esperas` waits in a row: 2, 4, 8, 16, 32, then 60 s.
std::chrono::seconds pausaDeEspera(int esperas);

class Situacion {
  public:
    using Vez = std::uint64_t;

    const situacion::Estado& actual() const { return actual_; }
    // The number of the current situation; it changes with every transition.
    Vez vez() const { return vez_; }
    bool vigente(Vez vez) const { return vez == vez_; }
    template <class S> const S* si() const { return std::get_if<S>(&actual_); }
    template <class S> bool es() const { return std::holds_alternative<S>(actual_); }

    // An order, a move or an uninstall is changing the game's files.
    bool ordenEnMarcha() const;
    bool esperando() const { return es<situacion::Esperando>(); }
    // The game runs: this launcher's child, or one started elsewhere.
    bool juegoEnMarcha() const;
    // Nothing runs but perhaps a wait: an order, a move, an uninstall or another folder may come.
    bool enReposo() const { return es<situacion::Libre>() || esperando(); }
    // The last order started, for Retry; none at first and after olvidarOrden().
    const std::optional<Orden>& ultimaOrden() const { return ultima_; }

    // What the page is told of the order that runs or waits, or of a move or an uninstall.
    struct Tarea {
        const char* orden;  // "instalar", "actualizar", "reparar", "mover", "desinstalar"
        const char* motivo; // nombreMotivo()
        bool esperando;
    };
    std::optional<Tarea> tarea() const;

    // ---- Transitions: each gives the new situation's number, or none when it does not apply to
    // the current one (which then stays as it is).
    // An order starts: from rest (a wait ends, its count kept for the next one), or, for the update
    // Play found, while Play asks for the version.
    std::optional<Vez> empezarOrden(Orden orden, Orden titulo, Motivo motivo);
    // The order ended: well (Play's update goes on to the launch), or failed with no wait.
    std::optional<Vez> terminarOrden(bool bien);
    // The order lost the server: it waits, one wait more in a row; the first again when the try
    // that ended made progress (the link was back for a while).
    std::optional<Vez> esperarRed(bool avanzo = false);
    // No more waiting: nothing runs, and the pauses start short again.
    std::optional<Vez> dejarDeEsperar();
    void olvidarOrden() { ultima_.reset(); }

    // Play, from nothing running: asking for the version first (`consultar`) or straight to the
    // launch.
    std::optional<Vez> jugar(bool consultar);
    // From asking for the version to the launch itself.
    std::optional<Vez> lanzar();
    // The launch started the game: watched until its end (`quedarse`), or left to itself as the
    // launcher goes.
    std::optional<Vez> abierto(bool quedarse);
    // The game of this folder runs already: found by the launch, or by a check at rest.
    std::optional<Vez> deFuera();
    // The launch did not start the game.
    std::optional<Vez> noAbierto();
    // The game this launcher watches has run long enough, if `vez` is still its situation.
    void asentar(Vez vez);
    // The game ended.
    std::optional<Vez> terminoElJuego();

    // A move or an uninstall starts, from rest (a wait ends).
    std::optional<Vez> gestionar(Cambio cambio);
    std::optional<Vez> terminarGestion();

  private:
    Vez pasarA(situacion::Estado nuevo);

    situacion::Estado actual_ = situacion::Libre{};
    Vez vez_ = 0;
    std::optional<Orden> ultima_;
};

} // namespace brimharrow
