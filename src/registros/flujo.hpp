#pragma once
// Streaming decoders and encoders of the documents that list every file of a release (the manifest, its saved
// copy and the fingerprint cache): the records are filled as the text is read, without building a
// document tree first, so decoding costs one pass and memory close to the records themselves.
// Same rules as every record: a required key missing, null or of the wrong type makes the document
// unreadable, optional keys absent or null are none, unknown keys are ignored (whatever they hold);
// a key given twice counts by its last value. On top of that the nesting depth and each text are
// bounded, so that a hostile document is refused as soon as it shows it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "registros/registros.hpp"

namespace brimharrow::flujo {

// Deeper than this, a document is not one of ours.
inline constexpr std::size_t profundidadMaxima = 64;
// The longest text (a path, a digest, a version, a key) an entry may hold.
inline constexpr std::size_t textoMaximo = 64u << 10;

// Decoding.
std::optional<Manifiesto> manifiesto(std::string_view json);
std::optional<ManifiestoGuardado> manifiestoGuardado(std::string_view json);
std::optional<Huellas> huellas(std::string_view json);
// The same read from an open file, from its current offset to its end, a block at a time (the text
// is never held whole); more than `limite` bytes, or a read error, make it unreadable.
std::optional<Manifiesto> manifiesto(int fd, std::size_t limite);
std::optional<ManifiestoGuardado> manifiestoGuardado(int fd, std::size_t limite);
// `lista`: the release's list the cache is read against (see Huellas::vincular).
std::optional<Huellas> huellas(int fd, std::size_t limite, const ListaArchivos* lista = nullptr);

// Encoding, entry by entry into one text: the same bytes as the records' compact encoding.
std::string texto(const Manifiesto& m);
std::string texto(const ManifiestoGuardado& g);
// The same as texto(ManifiestoGuardado{clave, m}), without copying the manifest.
std::string texto(std::string_view clave, const Manifiesto& m);
std::string texto(const Huellas& h);
// The same bytes handed to `destino` in pieces of about 64 KiB, in order, for lists too long to hold
// their text whole.
using Salida = std::function<void(std::string_view)>;
void escribir(std::string_view clave, const Manifiesto& m, const Salida& destino);
void escribir(const Huellas& h, const Salida& destino);
// A fingerprint cache from its entries as `fuente` gives them, in path order (none at the end): the
// bytes a Huellas of those entries would be written as, without building one.
struct EntradaHuella {
    std::string_view ruta;
    std::int64_t t = 0;
    double m = 0;
    const Digesto* h = nullptr;
};
using FuenteHuellas = std::function<std::optional<EntradaHuella>()>;
void escribir(const FuenteHuellas& fuente, const Salida& destino);

} // namespace brimharrow::flujo
