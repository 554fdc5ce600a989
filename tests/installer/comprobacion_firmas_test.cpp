// A version document judged as the publisher signed it, one attack a case: the documents a source
// serves are a table, the keys are made by the test.

#include "installer/comprobacion_firmas.hpp"

#include <gtest/gtest.h>

#include <map>

#include "apoyo/claves.hpp"
#include "fallos/fallo.hpp"
#include "registros/huella.hpp"

namespace brimharrow {
namespace {

using firmas::ClavePrivada;

// Makes a different key on each call, so two keys in a test never vouch for each other by chance.
ClavePrivada nueva() {
    return *ClavePrivada::dePem(prueba::pemPrivadaNueva());
}

firmas::Instante en(const char* iso) {
    return *instanteIso8601(iso);
}

// What one source serves, by path.
struct Origen {
    // Supplies the folder prefixes under which signatures and key lists are stored, so the paths
    // here match those the checker asks for.
    const Juego juego = Juego::brimharrow();
    std::map<std::string, std::string> documentos;

    // A version document of `numero`, signed by `claves`, naming the key list `lista` if given.
    std::string version(std::int64_t numero, const std::vector<const ClavePrivada*>& claves,
                        std::optional<std::string> caduca = std::nullopt,
                        const std::optional<std::string>& lista = std::nullopt) {
        // The text goes back to the caller, and only its signature file enters the table, under
        // the digest of the text. Signing the same text again replaces the earlier entry.
        VersionSitio s;
        s.plataformas["StandaloneOSX"] = {"1.0", "/descargas/manifiestos/1.0.json", "2027-01-01T00:00:00Z",
                                          std::nullopt, std::nullopt};
        s.numero = numero;
        s.caduca = std::move(caduca);
        s.espejos = std::vector<std::string>{"http://cache.lan"};
        // The key list is named by the digest of its text, so a document is tied to one exact list
        // and not to whichever is newest.
        if (lista) s.claves = huellaDeTexto(*lista);
        const std::string texto = codificar(s);
        std::vector<ClavePrivada> firmantes;
        for (const auto* c : claves)
            firmantes.push_back(*c);
        documentos[juego.carpetaFirmas + huellaDeTexto(texto)] = firmas::firmar(texto, firmantes);
        return texto;
    }
    // A key list of `numero` delegating to `clave` until `hasta`, signed by `raiz`.
    std::string lista(std::int64_t numero, const ClavePrivada& clave, const char* hasta,
                      const ClavePrivada& raiz) {
        // The end date belongs to the delegated key, not to the list as a whole.
        const std::string texto = codificar(ListaClaves{numero, {{clave.publica().hex(), hasta}}});
        const std::string ruta = juego.carpetaClaves + huellaDeTexto(texto);
        // Unlike a version document, the list is itself fetched, so both its text and its
        // signatures must be in the table.
        documentos[ruta] = texto;
        documentos[firmas::archivoDeFirmas(ruta)] = firmas::firmar(texto, {raiz});
        return texto;
    }
    // The returned function keeps a pointer to this object: it must not outlive it, and it sees
    // documents added later. The size limit is ignored.
    ComprobacionFirmas::Traer traer() const {
        return [this](const std::string& ruta, std::size_t) {
            auto it = documentos.find(ruta);
            // This message reaches the tests as the failure's detail, which is how they tell a
            // missing signature file from a bad signature.
            if (it == documentos.end()) throw Fallo::firma("falta " + ruta);
            return it->second;
        };
    }
};

// The failure's detail, "" when the document was accepted.
std::string juicio(const firmas::Confianza& confianza, const Origen& o, const std::string& texto,
                   std::optional<Aceptado> antes, const char* ahora = "2027-01-04T00:00:00Z",
                   bool* caducada = nullptr) {
    // A new checker for each call, so the only memory of earlier runs is what `antes` carries.
    ComprobacionFirmas c(confianza, o.juego, std::move(antes));
    try {
        c.comprobar(texto, o.traer(), en(ahora));
        return "";
    } catch (const Fallo& f) {
        // An expiry must still carry the key "firma"; other failures are told apart by their
        // detail.
        EXPECT_EQ(f.clave(), f.caducada() ? "firma" : f.clave());
        // Written only on failure, so the caller must set a starting value.
        if (caducada) *caducada = f.caducada();
        return f.detalle();
    }
}

TEST(ComprobacionFirmas, CadaAtaqueTieneSuRespuesta) {
    // Three roles: `raiz` is trusted outright, `enLinea` gains its authority through a key list,
    // and `ajena` is named nowhere.
    const ClavePrivada raiz = nueva(), enLinea = nueva(), ajena = nueva();
    const firmas::Confianza confianza({raiz.publica()});
    Origen o;
    const std::string lista = o.lista(2, enLinea, "2027-06-01T00:00:00Z", raiz);
    // The number differs from the list above, so the digest does too and both lists stay available
    // side by side.
    const std::string listaVieja = o.lista(1, enLinea, "2027-06-01T00:00:00Z", raiz);
    // Signed by the very key it delegates to. Its number is the highest of the three, so age
    // cannot be the reason it is refused.
    const std::string listaDeOtra = [&] {
        const std::string t = codificar(ListaClaves{3, {{enLinea.publica().hex(), "2027-06-01T00:00:00Z"}}});
        const std::string ruta = o.juego.carpetaClaves + huellaDeTexto(t);
        o.documentos[ruta] = t;
        o.documentos[firmas::archivoDeFirmas(ruta)] = firmas::firmar(t, {enLinea}); // not a root
        return t;
    }();

    // `antes` is what the folder had accepted before, nullopt for a first run; `detalle` must
    // equal the failure's text exactly.
    struct Caso {
        const char* que;
        std::string texto;
        std::optional<Aceptado> antes;
        const char* ahora;
        std::string detalle; // "" accepted
    };
    std::string cambiado = o.version(7, {&raiz});
    // Inserted before the closing brace, so the text is still valid JSON. Its digest is new,
    // though, and no signature file exists under that name.
    cambiado.insert(cambiado.size() - 1, R"(,"otra":1)"); // changed on the host after signing
    // Building the table also signs its documents, so `o` is complete before the first case is
    // judged. Some rows sit on a boundary: number 7 passes when 7 was already accepted, and 6 does
    // not; list 2 passes against an accepted 2, and 1 does not. A delegation until
    // 2027-06-01T00:00:00Z is already over at that very instant.
    const Caso casos[] = {
        {"signed by a root", o.version(7, {&raiz}), Aceptado{7, 0, {}}, "2027-01-04T00:00:00Z", ""},
        {"arbitrary document", cambiado, std::nullopt, "2027-01-04T00:00:00Z",
         "falta descargas/firmas/" + huellaDeTexto(cambiado)},
        {"unknown key", o.version(70, {&ajena}), std::nullopt, "2027-01-04T00:00:00Z",
         "firma de una clave desconocida"},
        {"rollback", o.version(6, {&raiz}), Aceptado{7, 0, {}}, "2027-01-04T00:00:00Z",
         "versión anterior a la aceptada (6 < 7)"},
        {"freeze", o.version(7, {&raiz}, "2027-01-01T00:00:00Z"), std::nullopt, "2027-01-04T00:00:00Z",
         "la firma del servidor de versiones caducó el 2027-01-01T00:00:00Z"},
        {"not yet expired", o.version(7, {&raiz}, "2027-01-05T00:00:00Z"), std::nullopt,
         "2027-01-04T00:00:00Z", ""},
        {"delegated key", o.version(8, {&enLinea}, std::nullopt, lista), Aceptado{7, 2, {}},
         "2027-01-04T00:00:00Z", ""},
        {"delegation expired", o.version(8, {&enLinea}, std::nullopt, lista), std::nullopt,
         "2027-06-01T00:00:00Z", "firma de una clave que ya no vale"},
        {"key never delegated", o.version(8, {&enLinea}), std::nullopt, "2027-01-04T00:00:00Z",
         "firma de una clave desconocida"},
        {"key list rolled back", o.version(8, {&enLinea}, std::nullopt, listaVieja), Aceptado{7, 2, {}},
         "2027-01-04T00:00:00Z", "lista de claves anterior a la aceptada (1 < 2)"},
        {"key list not a root's", o.version(8, {&enLinea}, std::nullopt, listaDeOtra), std::nullopt,
         "2027-01-04T00:00:00Z", "lista de claves sin firma de una clave raíz"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(juicio(confianza, o, c.texto, c.antes, c.ahora), c.detalle) << c.que;

    bool caducada = false;
    juicio(confianza, o, o.version(7, {&raiz}, "2027-01-01T00:00:00Z"), std::nullopt, "2027-01-04T00:00:00Z",
           &caducada);
    EXPECT_TRUE(caducada) << "an expired release is told apart from a forged one";
}

TEST(ComprobacionFirmas, LoAceptadoSubeConLoQueSeComprobo) {
    const ClavePrivada raiz = nueva(), enLinea = nueva();
    Origen o;
    const std::string lista = o.lista(4, enLinea, "2027-06-01T00:00:00Z", raiz);
    const std::string texto = o.version(9, {&enLinea}, std::nullopt, lista);
    // Starts from lower numbers and another mirror, so each value expected below must come from
    // this check.
    ComprobacionFirmas c(firmas::Confianza({raiz.publica()}), o.juego, Aceptado{3, 2, {"http://viejo"}});
    EXPECT_FALSE(c.aceptado()) << "nothing checked yet";
    c.comprobar(texto, o.traer(), en("2027-01-04T00:00:00Z"));
    // Numbers rise from 3 to 9 and from 2 to 4, and the old mirror is replaced, not kept beside
    // the new one. The last field is the end of the signing key's delegation; the document itself
    // has no expiry.
    EXPECT_EQ(c.aceptado(),
              (Aceptado{9, 4, {"http://cache.lan"}, huellaDeTexto(texto), "2027-06-01T00:00:00Z"}));
}

TEST(ComprobacionFirmas, ElMismoDocumentoOtraVezNoPideSusFirmasPeroSuClaveSigueContando) {
    const ClavePrivada raiz = nueva(), enLinea = nueva();
    const firmas::Confianza confianza({raiz.publica()});
    Origen o;
    const std::string lista = o.lista(1, enLinea, "2027-06-01T00:00:00Z", raiz);
    // The document outlives its key by three months, so in July only the key's end can be the
    // reason for refusal.
    const std::string texto = o.version(5, {&enLinea}, "2027-09-01T00:00:00Z", lista);
    ComprobacionFirmas primera(confianza, o.juego, std::nullopt);
    primera.comprobar(texto, o.traer(), en("2027-01-04T00:00:00Z"));
    // Carries the document's digest and its key's end date, which the later checkers receive as
    // their starting point.
    const Aceptado aceptado = *primera.aceptado();

    // Nothing beside the document is fetched for the document the folder took last.
    int pedidos = 0;
    // Counts requests and passes them on, so a check that does need the signatures can still get
    // them.
    const ComprobacionFirmas::Traer contar = [&](const std::string& ruta, std::size_t limite) {
        ++pedidos;
        return o.traer()(ruta, limite);
    };
    // A new checker, as in a later run: what it knows of the first check comes from `aceptado`
    // alone.
    ComprobacionFirmas otraVez(confianza, o.juego, aceptado);
    EXPECT_NO_THROW(otraVez.comprobar(texto, contar, en("2027-02-01T00:00:00Z")));
    EXPECT_EQ(pedidos, 0);
    // Past its key's time it is checked anew, and refused.
    ComprobacionFirmas tarde(confianza, o.juego, aceptado);
    // This call fetches straight from `o`, so the counter stays at 0 until the next check uses
    // `contar`.
    EXPECT_EQ(juicio(confianza, o, texto, aceptado, "2027-07-01T00:00:00Z"),
              "firma de una clave que ya no vale");
    EXPECT_THROW(tarde.comprobar(texto, contar, en("2027-07-01T00:00:00Z")), Fallo);
    EXPECT_GT(pedidos, 0);
    // Its own expiry still counts, read again or not.
    const std::string deRaiz = o.version(6, {&raiz}, "2027-03-01T00:00:00Z");
    // A root signed this one directly, so no delegation can lapse: in April the document's own
    // March expiry is what refuses it.
    ComprobacionFirmas antes(confianza, o.juego, std::nullopt);
    antes.comprobar(deRaiz, o.traer(), en("2027-01-04T00:00:00Z"));
    bool caducada = false;
    EXPECT_NE(juicio(confianza, o, deRaiz, antes.aceptado(), "2027-04-01T00:00:00Z", &caducada), "");
    EXPECT_TRUE(caducada);
}

TEST(ComprobacionFirmas, SinRaicesSeLeeComoSiempre) {
    Origen o;
    const std::string texto = R"({"plataformas":{"StandaloneOSX":{"version":"1.0"}}})";
    // With no roots the accepted number 99 has no effect, and the document, which has no number at
    // all, still passes.
    ComprobacionFirmas c(firmas::Confianza{}, o.juego, Aceptado{99, 0, {}});
    EXPECT_EQ(
        c.comprobar(texto, o.traer(), en("2027-01-04T00:00:00Z")).plataformas.at("StandaloneOSX").version,
        "1.0")
        << "no signature asked for, no number compared";
    // An unsigned reading leaves nothing to record as accepted.
    EXPECT_FALSE(c.aceptado());
    // Skipping the signatures does not skip the reading: an empty object is still refused.
    EXPECT_THROW(c.comprobar("{}", o.traer(), en("2027-01-04T00:00:00Z")), Fallo);

    // With a root, an unsigned document is refused.
    const firmas::Confianza conRaiz({nueva().publica()});
    // The same text that passed above now fails, because a single root is enough to make
    // signatures compulsory.
    EXPECT_EQ(juicio(conRaiz, o, texto, std::nullopt), "falta descargas/firmas/" + huellaDeTexto(texto));
}

} // namespace
} // namespace brimharrow
