#pragma once
// Where a run's contents come from: the one object that says where a content and its block index are
// fetched from, and through which every request for either goes. Today that is the release server.
// The calls are those a choice among several sources (mirrors, several at once) needs, so that it can
// come here alone: each request asks for its URL as it goes out, so each attempt may go elsewhere;
// what fails or drags on passes through pedir, where such a choice would see it; and bytes that came
// whole but are not the content are reported (rechazado), since only their reader can tell.

#include <chrono>
#include <string>
#include <string_view>

#include "juego/juego.hpp"
#include "net/peticion.hpp"
#include "net/servidor.hpp"
#include "net/sumidero.hpp"

namespace brimharrow {

class OrigenContenidos {
  public:
    // What of a content a request asks for.
    enum class Pieza { contenido, indice };

    // The contents of the release server `servidor`, where `juego` places them (Juego::archivo).
    OrigenContenidos(Servidor servidor, const Juego& juego);

    // Where a request for `pieza` of the content `sha256` goes.
    std::string url(std::string_view sha256, Pieza pieza = Pieza::contenido) const;

    // One attempt at `pieza` of the content `sha256` into `sumidero`: the URL is the origin's, the rest
    // of `peticion` the caller's (its range, group, connection, names, progress). Throws what
    // Red::pedir throws. Any thread.
    void pedir(std::string_view sha256, Pieza pieza, Peticion peticion, Sumidero& sumidero) const;
    // The same, tried once more at once on a new connection when a kept-alive one had been closed
    // while it sat idle (see pedirUnaVez).
    void pedirUnaVez(std::string_view sha256, Pieza pieza, Peticion peticion, Sumidero& sumidero) const;

    // The bytes the last request for the content `sha256` brought are not that content (their digest
    // is another). With one source there is no other to turn to: the retry rules take it from here.
    void rechazado(std::string_view sha256) const;

    // Before attempt n + 1 of a content, n times this (Reintentos::pausa).
    std::chrono::milliseconds pausaEntreIntentos() const;

  private:
    const Servidor servidor_;
    const Juego& juego_;
};

} // namespace brimharrow
