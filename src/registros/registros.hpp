#pragma once
// Records of the installation engine: release documents, state files and the progress snapshot.
// Decoding is strict: a required key missing, null or of the wrong type makes the whole document
// unreadable (std::nullopt); optional keys absent or null are none; unknown keys are ignored.
// Encoding is compact and leaves out optional fields that hold none.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registros/cache_huellas.hpp"
#include "registros/digesto.hpp"
#include "registros/lista_archivos.hpp"

namespace brimharrow {

// The block index published beside a content: its own digest and size, which a signed manifest binds
// to the content.
struct IndicePublicado {
    Digesto sha256;
    std::int64_t tamano = 0;
    bool operator==(const IndicePublicado&) const = default;
};

// A manifest is only ever produced with sizes that are not negative and whose sum fits in int64.
struct Manifiesto {
    std::string version;
    ListaArchivos archivos;
    std::optional<ArchivoMan> ejecutable;
    // The block indexes of the release's large contents, by the content's digest (key "indices",
    // left out when empty).
    std::map<std::string, IndicePublicado, std::less<>> indices;
    bool operator==(const Manifiesto&) const = default;
};

struct Plataforma {
    std::string version;
    std::optional<std::string> manifiesto;
    std::optional<std::string> publicado;
    // The digest and size of the manifest's exact bytes: what a signed version document binds it to.
    std::optional<std::string> sha256;
    std::optional<std::int64_t> tamano;
    bool operator==(const Plataforma&) const = default;
};

struct VersionSitio {
    std::map<std::string, Plataforma> plataformas;
    // Of a signed release: a number that grows with every publication, the moment after which the
    // document is no longer to be trusted (ISO 8601 UTC), and the base URLs of mirrors of the tree.
    std::optional<std::int64_t> numero;
    std::optional<std::string> caduca;
    std::optional<std::vector<std::string>> espejos;
    // The digest of the exact bytes of the key list whose key signed the document, when no root did.
    std::optional<std::string> claves;
    bool operator==(const VersionSitio&) const = default;
};

// One signature of a document: the signing key's public bytes and the signature, both as lowercase
// hex. A document's signatures are kept in a file beside it ("<document>.firma").
struct Firma {
    std::string clave;
    std::string firma;
    bool operator==(const Firma&) const = default;
};

struct Firmas {
    std::vector<Firma> firmas;
    bool operator==(const Firmas&) const = default;
};

// What an install folder accepted of signed releases ("confianza.json"): the highest number of a
// version document and of a key list it took, so that an older one is refused (a rollback), and the
// mirrors the last one named, where the documents are looked for when the release server is away.
// Also the digest of that version document's exact bytes and, when a delegated key signed it, the
// moment that key stops: the same document read again needs no signature fetched to be believed.
struct Aceptado {
    std::int64_t numero = 0;
    std::int64_t claves = 0;
    std::vector<std::string> espejos;
    std::optional<std::string> documento;
    std::optional<std::string> valeHasta;
    bool operator==(const Aceptado&) const = default;
};

// A key a root key lets sign releases until `hasta` (ISO 8601 UTC).
struct ClaveDelegada {
    std::string clave;
    std::string hasta;
    bool operator==(const ClaveDelegada&) const = default;
};

// The key list "descargas/claves.json", signed by a root: its number grows with every new list.
struct ListaClaves {
    std::int64_t numero = 0;
    std::vector<ClaveDelegada> claves;
    bool operator==(const ListaClaves&) const = default;
};

struct Version {
    std::optional<std::vector<std::string>> es;
    std::optional<std::vector<std::string>> en;
    bool operator==(const Version&) const = default;
};

struct Novedades {
    std::optional<std::map<std::string, Version>> versiones;
    bool operator==(const Novedades&) const = default;
};

struct Marca {
    std::string version;
    std::string fecha; // ISO 8601, UTC, whole seconds, e.g. 2025-03-01T10:20:30Z
    bool operator==(const Marca&) const = default;
};

struct ManifiestoGuardado {
    std::string clave;
    Manifiesto manifiesto;
    bool operator==(const ManifiestoGuardado&) const = default;
};

// The phases of a run, in their order: preparing (the manifest), comparing the files in place,
// reusing local copies, downloading, finishing.
enum class Fase { prep, comp, reusa, desc, fin };

// "prep", "comp", "reusa", "desc", "fin": the phase's name on the console and in page messages.
const char* nombreFase(Fase fase);

struct Progreso {
    Fase modo = Fase::prep;
    std::int64_t hecho = 0;
    std::int64_t total = 0;
    double vel = 0;
    double resta = -1;
    int archivos = 0;
    int totalArchivos = 0;
    bool pausado = false;
    std::int64_t porBajar = -1;
    // Where the bytes of the last few seconds came from besides the release server: the player's own
    // mirrors or caches, and the mirrors the release names (how many of each delivered).
    int propios = 0;
    int espejos = 0;
    bool operator==(const Progreso&) const = default;
};

// Strict JSON decoding of one document; std::nullopt when it is unreadable.
template <class T> std::optional<T> decodificar(std::string_view json);
// Compact JSON encoding.
template <class T> std::string codificar(const T& valor);

// The current instant as the marker stores it.
std::string fechaIso8601Ahora();
// An instant as the marker writes one.
std::string textoIso8601(std::chrono::sys_seconds instante);
// The instant written as the marker writes one ("2027-02-01T00:00:00Z": UTC, whole seconds, the
// letter Z); none for any other text, or a date that does not exist.
std::optional<std::chrono::sys_seconds> instanteIso8601(std::string_view texto);

} // namespace brimharrow
