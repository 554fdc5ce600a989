#pragma once
// The release server's version document judged as the publisher signed it: its signature (by a root,
// or by a key that a root-signed key list delegates to), its number against the highest the install
// folder took before (a rollback), and its expiry (a freeze). A build that trusts no root asks none of
// this: the document is read as documents always were.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "firmas/confianza.hpp"
#include "juego/juego.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class ComprobacionFirmas {
  public:
    // A document of the same source as the version document, by its path relative to the source's base
    // ("descargas/firmas/<sha256>"), at most `limite` bytes. Throws what the fetch threw.
    using Traer = std::function<std::string(const std::string& relativa, std::size_t limite)>;

    // `aceptado`: what the install folder took before, if anything.
    ComprobacionFirmas(firmas::Confianza confianza, Juego juego, std::optional<Aceptado> aceptado);

    // The version document of exactly the bytes `texto`, once its signatures (fetched with `traer`)
    // verify, its number is not below the folder's and it has not expired at `ahora`. Throws
    // Fallo::red ("version.json sin manifiesto") when it is not a version document, Fallo::firma when
    // it is not the publisher's as signed (no signature, none that verifies, a key list not signed by a
    // root or older than one taken, a number missing or older than one taken), Fallo::caducada when it
    // has expired, and what `traer` threw.
    VersionSitio comprobar(const std::string& texto, const Traer& traer, firmas::Instante ahora);

    // What the folder is to remember once the release the document names was taken whole: the numbers
    // raised to the document's and its key list's, its mirrors, its digest and how long its key signs.
    // None when nothing was checked.
    std::optional<Aceptado> aceptado() const { return nuevo_; }

  private:
    // The checks of what a verified document says: its number, its expiry; then what to remember.
    VersionSitio aceptar(VersionSitio sitio, Aceptado nuevo, const std::string& huella,
                         firmas::Instante ahora);

    const firmas::Confianza confianza_;
    const Juego juego_;
    const std::optional<Aceptado> anterior_;
    std::optional<Aceptado> nuevo_;
};

} // namespace brimharrow
