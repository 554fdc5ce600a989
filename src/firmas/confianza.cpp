/*
 * Decides whether a document was signed by a key entitled to sign it, and produces signature
 * documents in the same form. A caller first has delegacion turn a root-signed key list into keys
 * with end moments, then passes that result to comprobar or firmante along with the current time.
 * Signatures cover the raw bytes of a document, so those exact bytes must be kept for checking. A
 * failed check leaves as Fallo::firma.
 */
#include "firmas/confianza.hpp"

#include <algorithm>
#include <optional>

#include "fallos/fallo.hpp"

namespace brimharrow::firmas {

namespace {

Firmas leerFirmas(std::string_view texto) {
    auto f = decodificar<Firmas>(texto);
    if (!f) throw Fallo::firma("firmas ilegibles");
    return std::move(*f);
}

// Whether one of `firmas` is `clave`'s signature of `documento`.
bool firmadoPor(const ClavePublica& clave, std::string_view documento, const Firmas& firmas) {
    const std::string hex = clave.hex();
    return std::any_of(firmas.firmas.begin(), firmas.firmas.end(), [&](const Firma& f) {
        // The key named in an entry only selects which signatures to try; the check itself uses
        // the bytes of `clave`. A malformed or wrong entry does not end the search, so a later one
        // for the same key can still match.
        if (f.clave != hex) return false;
        const auto bytes = firmaDeHex(f.firma);
        return bytes && clave.verifica(documento, *bytes);
    });
}

bool firmadoPorAlguna(const std::vector<ClavePublica>& claves, std::string_view documento,
                      const Firmas& firmas) {
    return std::any_of(claves.begin(), claves.end(),
                       [&](const ClavePublica& c) { return firmadoPor(c, documento, firmas); });
}

} // namespace

Delegacion Confianza::delegacion(std::string_view lista, std::string_view firmas) const {
    // The signature is checked before the list is decoded, so an unsigned list is never
    // interpreted. With no roots nothing can match, and this throws.
    if (!firmadoPorAlguna(raices_, lista, leerFirmas(firmas)))
        throw Fallo::firma("lista de claves sin firma de una clave raíz");
    auto l = decodificar<ListaClaves>(lista);
    if (!l) throw Fallo::firma("lista de claves ilegible");
    Delegacion d{l->numero, {}};
    for (const auto& c : l->claves) {
        auto clave = ClavePublica::deHex(c.clave);
        auto hasta = instanteIso8601(c.hasta);
        // One bad entry rejects the whole list instead of dropping just that key.
        if (!clave || !hasta) throw Fallo::firma("clave mal escrita en la lista de claves");
        d.claves.push_back({*clave, *hasta});
    }
    return d;
}

ClavePublica Confianza::comprobar(std::string_view documento, std::string_view firmas,
                                  const Delegacion* delegacion, Instante ahora) const {
    return firmante(documento, firmas, delegacion, ahora).clave;
}

Confianza::Firmante Confianza::firmante(std::string_view documento, std::string_view firmas,
                                        const Delegacion* delegacion, Instante ahora) const {
    const Firmas f = leerFirmas(firmas);
    // Roots go first and carry no end moment, so a document signed by both a root and an expired
    // delegated key is still accepted.
    for (const auto& raiz : raices_)
        if (firmadoPor(raiz, documento, f)) return {raiz, std::nullopt};
    bool caducada = false;
    if (delegacion) {
        for (const auto& d : delegacion->claves) {
            if (!firmadoPor(d.clave, documento, f)) continue;
            // The end moment is exclusive: with hasta at 12:00:00, 11:59:59 is accepted and
            // 12:00:00 is not. An expired match is only remembered, since a later key may still be
            // valid; it then decides which error is thrown.
            if (ahora < d.hasta) return {d.clave, d.hasta};
            caducada = true;
        }
    }
    throw Fallo::firma(caducada ? "firma de una clave que ya no vale" : "firma de una clave desconocida");
}

std::string firmar(std::string_view documento, const std::vector<ClavePrivada>& claves) {
    Firmas f;
    // Each entry carries the public key's hex because firmadoPor finds its candidates by comparing
    // that text.
    for (const auto& c : claves)
        f.firmas.push_back({c.publica().hex(), hexDeFirma(c.firmar(documento))});
    return codificar(f);
}

} // namespace brimharrow::firmas
