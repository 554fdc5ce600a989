#pragma once
// Where a run's contents come from: the one object that says where a content and its block index are
// fetched from, and through which every request for either goes. The sources are the player's own
// mirrors or caches, then the mirrors the release names, then the release server (Fuentes chooses
// among them as each request goes out); with no mirror every request goes to the release server,
// exactly as it always did.
//
// A mirror is an untrusted carrier: what it sends is checked as every download is, against the digest
// and size the manifest gives. One that fails, stalls or sends bytes that are not the content is set
// aside, and the request goes to another source at once: when nothing had reached the sink, within
// pedir; otherwise pedir throws OtraFuente, and the caller's next attempt (which uses none of its
// attempts for it) continues what its partial file keeps from the next source, with a range. Only
// when no mirror is left do requests go to the release server, whose failures are the run's.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "installer/fuentes.hpp"
#include "juego/juego.hpp"
#include "net/peticion.hpp"
#include "net/servidor.hpp"
#include "net/sumidero.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class OrigenContenidos {
  public:
    // What of a content a request asks for.
    enum class Pieza { contenido, indice };
    // The block indexes the release binds, by the content's digest (Manifiesto::indices).
    using Indices = decltype(Manifiesto::indices);

    // The sources that wrote into one target (a partial file, a stretch) since it was last emptied:
    // whom to set aside when what it holds turns out not to be the content. The request's own thread.
    class Procedencia {
      public:
        void anotar(std::size_t fuente);
        void vaciar() { fuentes_.clear(); }
        const std::vector<std::size_t>& fuentes() const { return fuentes_; }

      private:
        std::vector<std::size_t> fuentes_;
    };

    // The contents of the release server `servidor`, where `juego` places them (Juego::archivo), also
    // at the player's mirrors (servidor.espejos) and at `espejos`, the release's. `indices`: what the
    // manifest binds each content's block index to.
    OrigenContenidos(Servidor servidor, const Juego& juego, Indices indices = {},
                     const std::vector<std::string>& espejos = {});

    // Where the release server has `pieza` of the content `sha256`.
    std::string url(std::string_view sha256, Pieza pieza = Pieza::contenido) const;

    // One attempt at `pieza` of the content `sha256` into `sumidero`: the URL is the origin's (the
    // source chosen once the sink has said what of the content it asks for), the rest of `peticion`
    // the caller's (its range, group, connection, names, progress). `procedencia`, when given, learns
    // who wrote into the sink. A HEAD asks the release server, and the mirrors only when it cannot be
    // reached. Throws what Red::pedir throws, and OtraFuente (see above). Any thread.
    void pedir(std::string_view sha256, Pieza pieza, Peticion peticion, Sumidero& sumidero,
               Procedencia* procedencia = nullptr) const;
    // The same, tried once more at once on a new connection when a kept-alive one had been closed
    // while it sat idle (see pedirUnaVez).
    void pedirUnaVez(std::string_view sha256, Pieza pieza, Peticion peticion, Sumidero& sumidero,
                     Procedencia* procedencia = nullptr) const;

    // The bytes of a target are not its content (their digest is another): the mirrors that wrote
    // into it are set aside. True when there was one (the target starts again at once from another
    // source); false when only the release server wrote: the retry rules take it from here.
    bool rechazado(const Procedencia& procedencia) const;
    // Whether a mirror wrote into the target.
    bool deEspejo(const Procedencia& procedencia) const;

    // The block index of the content `sha256` of `tamano` bytes, as published, once it is what the
    // manifest binds it to (its digest and size): one from a mirror that is not is set aside and the
    // index asked for again elsewhere. None when it cannot be had, when the release server's is not
    // the bound one, or when the release is signed and the manifest binds none (unsigned, an index
    // the manifest does not name is taken as it comes). Throws Cancelado on a stop request on `parar`.
    std::optional<std::string> indice(std::string_view sha256, std::int64_t tamano,
                                      std::stop_token parar = {}) const;

    // Before attempt n + 1 of a content, n times this (Reintentos::pausa).
    std::chrono::milliseconds pausaEntreIntentos() const;

    // The run's sources, for what the progress says of them.
    std::shared_ptr<const Fuentes> fuentes() const { return fuentes_; }

  private:
    class Envio;

    std::string urlEn(std::size_t fuente, std::string_view sha256, Pieza pieza) const;
    // A HEAD: the release server's answer, the mirrors' only when it cannot be reached.
    void preguntar(std::string_view sha256, Pieza pieza, Peticion peticion, Sumidero& sumidero) const;

    const Servidor servidor_;
    const Juego& juego_;
    const Indices indices_;
    const std::shared_ptr<Fuentes> fuentes_;
};

} // namespace brimharrow
