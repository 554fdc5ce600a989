#pragma once
// The retry policy: how many attempts, the pause between them, and what does not count as one. Every
// attempt of a request (or of a whole job made of requests, such as a block update) runs through it.
//
//  - A stale connection (ConexionVieja: a kept-alive connection the server closed while it sat idle)
//    is tried once more at once, on a new connection, without using an attempt.
//  - An attempt that ended with Cancelado while the group is only held (a pause) uses no attempt: the
//    next one starts once the group is released.
//  - A cancelled group ends the whole with Cancelado, also during the pause between attempts.
//  - A mirror's failure that another source can take (OtraFuente), when each attempt makes its sink
//    anew (otraFuente), is tried again at once without using an attempt.
//  - Any other failure goes to the caller's `decidir`, which says what it means.

#include <chrono>
#include <exception>
#include <functional>

#include "fallos/fallo.hpp"

namespace brimharrow {

class Mando;
class Red;
class Sumidero;
struct Peticion;

// A request failed at a mirror, or its bytes turned out not to be the content, after some of them had
// gone into its sink; the mirror is set aside, and another source can take the request at once. What
// the sink holds may stay when `conservar` (a delivery cut short: what came may be the content, and
// is checked with the rest); otherwise it is to start again. As a Fallo it is the mirror's failure.
class OtraFuente : public Fallo {
  public:
    OtraFuente(Fallo f, bool conservar) : Fallo(std::move(f)), conservar_(conservar) {}
    bool conservar() const { return conservar_; }

  private:
    bool conservar_;
};

// What a failed attempt leads to.
enum class TrasFallo {
    conservar, // try again, keeping what the attempt left (a partial file's bytes)
    deNuevo,   // try again from scratch: empezarDeNuevo runs first
    abandonar, // give up on this path: correr returns false (the caller takes another way)
    fallar,    // give up: the failure goes to the caller
};

// What an attempt is told.
struct Intento {
    int numero = 0;             // 0 for the first; a stale connection's second try keeps its number
    bool conexionNueva = false; // ask for a new connection (Peticion::conexionNueva)
};

struct Reintentos {
    int intentos = 1;
    // Before attempt n + 1, n times this (Red::plazos().reintento for downloads).
    std::chrono::milliseconds pausa{0};
    // The group whose hold and cancel the attempts follow; none: a Cancelado ends it all.
    Mando* mando = nullptr;
    // Per failure; none: fallar. When the attempts are used up, conservar and deNuevo fail too (after
    // empezarDeNuevo for deNuevo).
    std::function<TrasFallo(const std::exception_ptr&)> decidir;
    std::function<void()> empezarDeNuevo;
    // Each attempt makes its sink anew: an OtraFuente goes again at once, no attempt used (after
    // empezarDeNuevo unless it may keep what arrived). Otherwise it is a failure like any other.
    bool otraFuente = false;

    // Runs `intento` until it returns true (done: true) or false (given up on: false), or until a
    // failure is final, which is thrown (a stale connection's as the plain Fallo it is).
    bool correr(const std::function<bool(const Intento&)>& intento) const;
};

// One request with one attempt: only the stale-connection rule applies.
void pedirUnaVez(Red& red, Peticion peticion, Sumidero& sumidero);

} // namespace brimharrow
