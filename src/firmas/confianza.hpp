#pragma once
// Whether a release's documents are the publisher's: their signatures checked against the root keys
// the build trusts and the keys a root delegates to for a time (a key list the root signed). A build
// that trusts no root asks for nothing: it reads unsigned releases as releases were always read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmas/ed25519.hpp"
#include "registros/registros.hpp"

namespace brimharrow::firmas {

using Instante = std::chrono::sys_seconds;

// The keys a root-signed key list lets sign releases, with the moment each stops.
struct Delegacion {
    struct Clave {
        ClavePublica clave;
        Instante hasta;
    };
    std::int64_t numero = 0;
    std::vector<Clave> claves;
};

class Confianza {
  public:
    // Trusts no root: nothing is asked of a release.
    Confianza() = default;
    explicit Confianza(std::vector<ClavePublica> raices) : raices_(std::move(raices)) {}
    // The roots this program was linked with (firmas/raices.hpp).
    static Confianza delProceso();

    // Whether releases must be signed: the build trusts at least one root.
    bool exigeFirma() const { return !raices_.empty(); }
    const std::vector<ClavePublica>& raices() const { return raices_; }

    // The key list of exactly the bytes `lista`, whose signatures are the document `firmas`
    // (registros' Firmas). Throws Fallo::firma when either cannot be read, when no root signed the
    // list, or when a key or date in it is not well formed.
    Delegacion delegacion(std::string_view lista, std::string_view firmas) const;

    // The key that signed exactly the bytes `documento`, whose signatures are the document `firmas`:
    // a root, or a key of `delegacion` (when given) before its `hasta` at `ahora`. Throws Fallo::firma
    // when `firmas` cannot be read, when no signature verifies with a key it may come from ("firma de
    // una clave desconocida"), or when the only ones that do are of keys whose time has passed.
    ClavePublica comprobar(std::string_view documento, std::string_view firmas, const Delegacion* delegacion,
                           Instante ahora) const;
    // The same, with the moment the signing key stops: none for a root.
    struct Firmante {
        ClavePublica clave;
        std::optional<Instante> hasta;
    };
    Firmante firmante(std::string_view documento, std::string_view firmas, const Delegacion* delegacion,
                      Instante ahora) const;

  private:
    std::vector<ClavePublica> raices_;
};

// The signatures document (registros' Firmas, encoded) of exactly the bytes `documento`, signed by
// each of `claves`.
std::string firmar(std::string_view documento, const std::vector<ClavePrivada>& claves);

// The name of the file that holds a document's signatures, beside it: "version.json.firma".
inline std::string archivoDeFirmas(std::string_view documento) {
    return std::string(documento) + ".firma";
}

} // namespace brimharrow::firmas
