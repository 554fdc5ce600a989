// Streaming decoders of the manifest, its saved copy and the fingerprint cache (see flujo.hpp):
// RapidJSON's SAX events drive a small stack of frames, one per open object or array.

#include "registros/flujo.hpp"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/reader.h>

namespace brimharrow::flujo {

namespace {

enum class Objetivo { manifiesto, guardado, huellas };

// What an open object or array is.
enum class Marco : std::uint8_t {
    ignorado,
    guardado,
    manifiesto,
    archivos,
    archivo,
    huellas,
    visto,
    indices,
    indice
};

// The field the next value belongs to.
enum class Campo : std::uint8_t {
    ignorado,
    clave,
    manifiesto,
    version,
    archivos,
    ejecutable,
    ruta,
    sha256,
    tamano,
    t,
    m,
    h,
    entrada,  // one path of the fingerprint cache
    elemento, // one entry of the manifest's list
    indices,  // the manifest's block indexes
    indice,   // one content's block index
    raiz,     // the document itself
};

Campo campoDe(Marco marco, std::string_view nombre) {
    switch (marco) {
    case Marco::guardado:
        if (nombre == "clave") return Campo::clave;
        if (nombre == "manifiesto") return Campo::manifiesto;
        break;
    case Marco::manifiesto:
        if (nombre == "version") return Campo::version;
        if (nombre == "archivos") return Campo::archivos;
        if (nombre == "ejecutable") return Campo::ejecutable;
        if (nombre == "indices") return Campo::indices;
        break;
    case Marco::indice:
        if (nombre == "sha256") return Campo::sha256;
        if (nombre == "tamano") return Campo::tamano;
        break;
    case Marco::indices:
        return Campo::indice;
    case Marco::archivo:
        if (nombre == "ruta") return Campo::ruta;
        if (nombre == "sha256") return Campo::sha256;
        if (nombre == "tamano") return Campo::tamano;
        break;
    case Marco::visto:
        if (nombre == "t") return Campo::t;
        if (nombre == "m") return Campo::m;
        if (nombre == "h") return Campo::h;
        break;
    case Marco::huellas:
        return Campo::entrada;
    default:
        break;
    }
    return Campo::ignorado;
}

// Whole JSON numbers within the signed 64-bit range, whatever form they were written in (5, 5.0, 5e0).
std::optional<std::int64_t> entero(double d) {
    // 2^63 itself is out of range; -2^63 is in.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

class Lector {
  public:
    explicit Lector(Objetivo objetivo) : objetivo_(objetivo) { pila_.reserve(profundidadMaxima); }

    bool terminado() const { return terminado_; }
    ManifiestoGuardado& guardado() { return guardado_; }
    Huellas& huellas() { return huellas_; }

    // ---- The SAX interface
    bool null() {
        if (ignorando()) return true;
        switch (campoActual()) {
        case Campo::ignorado:
            return true;
        case Campo::clave:
            claveVista_ = false;
            return true;
        case Campo::manifiesto:
            manifiestoVisto_ = false;
            return true;
        case Campo::version:
            versionVista_ = false;
            return true;
        case Campo::archivos:
            archivosVistos_ = false;
            return true;
        case Campo::ejecutable:
            manifiesto().ejecutable.reset();
            return true;
        case Campo::indices:
            manifiesto().indices.clear();
            return true;
        case Campo::ruta:
            rutaVista_ = false;
            return true;
        case Campo::sha256:
        case Campo::h:
            digestoVisto_ = false;
            return true;
        case Campo::tamano:
        case Campo::t:
            tamanoVisto_ = false;
            return true;
        case Campo::m:
            mVisto_ = false;
            return true;
        default:
            return false;
        }
    }
    bool boolean(bool) { return ignorando() || campoActual() == Campo::ignorado; }
    bool number_integer(std::int64_t v) { return numero(v, static_cast<double>(v)); }
    bool number_unsigned(std::uint64_t v) {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return numero(std::nullopt, static_cast<double>(v));
        return numero(static_cast<std::int64_t>(v), static_cast<double>(v));
    }
    bool number_float(double v) { return numero(entero(v), v); }
    bool string(std::string_view v) {
        if (v.size() > textoMaximo) return false;
        if (ignorando()) return true;
        switch (campoActual()) {
        case Campo::ignorado:
            return true;
        case Campo::clave:
            guardado_.clave.assign(v);
            claveVista_ = true;
            return true;
        case Campo::version:
            manifiesto().version.assign(v);
            versionVista_ = true;
            return true;
        case Campo::ruta:
            rutaArchivo_.assign(v);
            rutaVista_ = true;
            return true;
        case Campo::sha256:
            archivo_.sha256 = Digesto(v);
            digestoVisto_ = true;
            return true;
        case Campo::h:
            visto_.h.assign(v);
            digestoVisto_ = true;
            return true;
        default:
            return false;
        }
    }
    bool start_object() {
        if (pila_.empty()) return abrir(raiz());
        if (ignorando()) return abrir(Marco::ignorado);
        switch (campoActual()) {
        case Campo::ignorado:
            return abrir(Marco::ignorado);
        case Campo::manifiesto:
            guardado_.manifiesto = {};
            versionVista_ = archivosVistos_ = manifiestoVisto_ = false;
            return abrir(Marco::manifiesto);
        case Campo::ejecutable:
        case Campo::elemento:
            empezarEntrada();
            return abrir(Marco::archivo);
        case Campo::entrada:
            empezarEntrada();
            return abrir(Marco::visto);
        case Campo::indices:
            manifiesto().indices.clear();
            return abrir(Marco::indices);
        case Campo::indice:
            empezarEntrada();
            return abrir(Marco::indice);
        default:
            return false;
        }
    }
    bool key(std::string_view v) {
        if (v.size() > textoMaximo) return false;
        campo_ = campoDe(pila_.back(), v);
        if (campo_ == Campo::entrada || campo_ == Campo::indice) claveHuella_.assign(v);
        return true;
    }
    bool end_object() {
        const Marco marco = pila_.back();
        pila_.pop_back();
        switch (marco) {
        case Marco::archivo:
            if (!rutaVista_ || !digestoVisto_ || !tamanoVisto_) return false;
            if (pila_.back() == Marco::archivos)
                manifiesto().archivos.agregar(rutaArchivo_, archivo_.sha256, archivo_.tamano);
            else
                manifiesto().ejecutable = ArchivoMan{rutaArchivo_, archivo_.sha256, archivo_.tamano};
            return true;
        case Marco::visto:
            if (!digestoVisto_ || !tamanoVisto_ || !mVisto_) return false;
            huellas_.poner(claveHuella_, visto_.t, visto_.m, visto_.h);
            return true;
        case Marco::indice:
            if (!digestoVisto_ || !tamanoVisto_ || archivo_.tamano < 0) return false;
            manifiesto().indices.insert_or_assign(claveHuella_,
                                                  IndicePublicado{archivo_.sha256, archivo_.tamano});
            return true;
        case Marco::manifiesto:
            if (!versionVista_ || !archivosVistos_ || !tamanosValidos()) return false;
            manifiestoVisto_ = true;
            return cerrarRaiz(objetivo_ == Objetivo::manifiesto);
        case Marco::guardado:
            return claveVista_ && manifiestoVisto_ && cerrarRaiz(true);
        case Marco::huellas:
            return cerrarRaiz(true);
        default:
            return true;
        }
    }
    bool start_array() {
        if (ignorando()) return abrir(Marco::ignorado);
        switch (campoActual()) {
        case Campo::ignorado:
            return abrir(Marco::ignorado);
        case Campo::archivos:
            manifiesto().archivos.clear();
            archivosVistos_ = false;
            return abrir(Marco::archivos);
        default:
            return false;
        }
    }
    bool end_array() {
        const Marco marco = pila_.back();
        pila_.pop_back();
        if (marco == Marco::archivos) archivosVistos_ = true;
        return true;
    }

  private:
    Marco raiz() const {
        switch (objetivo_) {
        case Objetivo::manifiesto:
            return Marco::manifiesto;
        case Objetivo::guardado:
            return Marco::guardado;
        case Objetivo::huellas:
            return Marco::huellas;
        }
        return Marco::ignorado;
    }
    Manifiesto& manifiesto() { return guardado_.manifiesto; }
    bool ignorando() const { return !pila_.empty() && pila_.back() == Marco::ignorado; }
    // The field a value stands for: a list's elements have no key.
    Campo campoActual() const {
        if (pila_.empty()) return Campo::raiz;
        return pila_.back() == Marco::archivos ? Campo::elemento : campo_;
    }
    bool abrir(Marco marco) {
        if (pila_.size() >= profundidadMaxima) return false;
        pila_.push_back(marco);
        return true;
    }
    bool cerrarRaiz(bool esRaiz) {
        if (esRaiz) terminado_ = pila_.empty();
        return true;
    }
    void empezarEntrada() { rutaVista_ = digestoVisto_ = tamanoVisto_ = mVisto_ = false; }
    bool numero(std::optional<std::int64_t> entero, double real) {
        if (ignorando()) return true;
        switch (campoActual()) {
        case Campo::ignorado:
            return true;
        case Campo::tamano:
            if (!entero) return false;
            archivo_.tamano = *entero;
            tamanoVisto_ = true;
            return true;
        case Campo::t:
            if (!entero) return false;
            visto_.t = *entero;
            tamanoVisto_ = true;
            return true;
        case Campo::m:
            visto_.m = real;
            mVisto_ = true;
            return true;
        default:
            return false;
        }
    }
    // Sizes are byte counts: a negative one, or a total beyond int64, cannot describe a release. The
    // executable entry may join the list: its size counts like any other.
    bool tamanosValidos() {
        std::int64_t suma = 0;
        auto sumar = [&](const ArchivoMan& a) {
            return a.tamano >= 0 && !__builtin_add_overflow(suma, a.tamano, &suma);
        };
        for (const auto& a : manifiesto().archivos)
            if (!sumar(a)) return false;
        return !manifiesto().ejecutable || sumar(*manifiesto().ejecutable);
    }

    const Objetivo objetivo_;
    std::vector<Marco> pila_;
    Campo campo_ = Campo::ignorado;
    bool terminado_ = false;

    ManifiestoGuardado guardado_;
    bool claveVista_ = false, manifiestoVisto_ = false, versionVista_ = false, archivosVistos_ = false;

    ArchivoMan archivo_; // its path apart, in rutaArchivo_: a list keeps its own copy of it
    std::string rutaArchivo_;
    Visto visto_;
    std::string claveHuella_;
    bool rutaVista_ = false, digestoVisto_ = false, tamanoVisto_ = false, mVisto_ = false;

    Huellas huellas_;
};

// Whether a decoded text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, nothing past U+10FFFF and no UTF-16 surrogate (what a lone "\udc00" escape decodes to, which
// is no character). Checked here rather than by the parser, byte by byte, since almost every text of
// these lists is plain ASCII: eight bytes at a time say so.
bool utf8Valido(std::string_view v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const auto* const fin = p + v.size();
    for (;;) {
        while (fin - p >= 8) {
            std::uint64_t ocho;
            std::memcpy(&ocho, p, 8);
            if (ocho & 0x8080808080808080ull) break;
            p += 8;
        }
        while (p < fin && *p < 0x80)
            ++p;
        if (p == fin) return true;
        // One multi-byte character: its first byte says how many follow and the range of the second.
        const unsigned c = *p;
        unsigned mas = 0, bajo = 0x80, alto = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            mas = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            mas = 2;
            if (c == 0xE0) bajo = 0xA0;
            if (c == 0xED) alto = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            mas = 3;
            if (c == 0xF0) bajo = 0x90;
            if (c == 0xF4) alto = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(fin - p) <= mas) return false;
        if (p[1] < bajo || p[1] > alto) return false;
        for (unsigned k = 2; k <= mas; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += mas + 1;
    }
}

// The C locale, for reading numbers whatever the process's locale is.
locale_t localeC() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// RapidJSON's events, handed to the reader.
struct Manejador {
    Lector& l;

    // A whole number within the 64-bit ranges as such; anything else as the nearest double, and one
    // beyond the doubles' range makes the document unreadable. `s` ends with a NUL.
    bool numero(const char* s, std::size_t n) {
        const char* const fin = s + n;
        if (std::find_if(s, fin, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == fin) {
            std::int64_t i = 0;
            if (auto r = std::from_chars(s, fin, i); r.ec == std::errc() && r.ptr == fin)
                return l.number_integer(i);
            std::uint64_t u = 0;
            if (auto r = std::from_chars(s, fin, u); r.ec == std::errc() && r.ptr == fin)
                return l.number_unsigned(u);
        }
        // The nearest double; one too small for the doubles' range is read as the C library reads it
        // (zero or a subnormal), not refused.
        double d = 0;
        if (auto r = std::from_chars(s, fin, d); r.ec == std::errc() && r.ptr == fin)
            return l.number_float(d);
        char* final = nullptr;
        d = ::strtod_l(s, &final, localeC());
        return final == fin && std::isfinite(d) && l.number_float(d);
    }
    bool Null() { return l.null(); }
    bool Bool(bool b) { return l.boolean(b); }
    // Numbers come as written (RapidJSON has checked their form) and are read here: its own
    // conversion of long mantissas relies on undefined behaviour.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return numero(s, n); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view v(s, n);
        return utf8Valido(v) && l.string(v);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view v(s, n);
        return utf8Valido(v) && l.key(v);
    }
    bool StartObject() { return l.start_object(); }
    bool EndObject(rapidjson::SizeType) { return l.end_object(); }
    bool StartArray() { return l.start_array(); }
    bool EndArray(rapidjson::SizeType) { return l.end_array(); }
};

// Strict JSON: valid UTF-8 in texts (checked as each one is handed over), numbers handed over as
// written, no recursion (the reader bounds the depth itself).
constexpr unsigned opciones = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// The text the parser reads, as a RapidJSON input stream: a text in memory, or a file read a block
// at a time. The parser takes '\0' for the end, so the caller checks where it stopped.
class Corriente {
  public:
    using Ch = char;
    explicit Corriente(std::string_view texto)
        : p_(texto.data()), inicio_(texto.data()), fin_(texto.data() + texto.size()) {}
    Corriente(int fd, std::size_t limite)
        : fd_(fd), limite_(limite), bloque_(std::make_unique<char[]>(tamanoBloque)), p_(nullptr),
          inicio_(nullptr), fin_(nullptr) {}

    bool agotado() { return p_ == fin_ && !llenar(); }
    bool fallo() const { return fallo_; }
    // A UTF-8 byte order mark before the document is no part of it; false for a broken one.
    bool saltarBom() {
        if (agotado() || *p_ != '\xEF') return true;
        for (const char c : {'\xEF', '\xBB', '\xBF'}) {
            if (agotado() || *p_ != c) return false;
            ++p_;
        }
        return true;
    }

    Ch Peek() { return agotado() ? '\0' : *p_; }
    Ch Take() { return agotado() ? '\0' : *p_++; }
    std::size_t Tell() const { return antes_ + static_cast<std::size_t>(p_ - inicio_); }
    // Writing is not for input streams.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

  private:
    static constexpr std::size_t tamanoBloque = 64 * 1024;

    // The next block of the file; false at its end, on a read error or past the limit.
    [[gnu::noinline]] bool llenar() {
        if (fd_ < 0 || fallo_) return false;
        for (;;) {
            const ssize_t n = ::read(fd_, bloque_.get(), tamanoBloque);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fallo_ = true;
            if (n <= 0) return false;
            leidos_ += static_cast<std::size_t>(n);
            if (leidos_ > limite_) {
                fallo_ = true;
                return false;
            }
            antes_ += static_cast<std::size_t>(p_ - inicio_);
            p_ = inicio_ = bloque_.get();
            fin_ = p_ + n;
            return true;
        }
    }

    const int fd_ = -1;
    const std::size_t limite_ = 0;
    std::unique_ptr<char[]> bloque_;
    const char* p_;
    const char* inicio_; // where the current block starts
    const char* fin_;
    std::size_t antes_ = 0, leidos_ = 0; // bytes taken before the current block; read from the file
    bool fallo_ = false;
};

bool leer(Corriente& corriente, Lector& lector) {
    if (!corriente.saltarBom()) return false;
    Manejador manejador{lector};
    rapidjson::Reader lectorJson;
    // A NUL byte ends the text, as it always did for these files: what follows it is not read.
    return !lectorJson.Parse<opciones>(corriente, manejador).IsError() &&
           (corriente.agotado() || corriente.Peek() == '\0') && !corriente.fallo() && lector.terminado();
}

bool leer(std::string_view texto, Lector& lector) {
    Corriente corriente(texto);
    return leer(corriente, lector);
}

bool leer(int fd, std::size_t limite, Lector& lector) {
    Corriente corriente(fd, limite);
    return leer(corriente, lector);
}

} // namespace

std::optional<Manifiesto> manifiesto(std::string_view texto) {
    Lector lector(Objetivo::manifiesto);
    if (!leer(texto, lector)) return std::nullopt;
    return std::move(lector.guardado().manifiesto);
}

std::optional<ManifiestoGuardado> manifiestoGuardado(std::string_view texto) {
    Lector lector(Objetivo::guardado);
    if (!leer(texto, lector)) return std::nullopt;
    return std::move(lector.guardado());
}

std::optional<Manifiesto> manifiesto(int fd, std::size_t limite) {
    Lector lector(Objetivo::manifiesto);
    if (!leer(fd, limite, lector)) return std::nullopt;
    return std::move(lector.guardado().manifiesto);
}

std::optional<ManifiestoGuardado> manifiestoGuardado(int fd, std::size_t limite) {
    Lector lector(Objetivo::guardado);
    if (!leer(fd, limite, lector)) return std::nullopt;
    return std::move(lector.guardado());
}

std::optional<Huellas> huellas(int fd, std::size_t limite, const ListaArchivos* lista) {
    Lector lector(Objetivo::huellas);
    if (lista) lector.huellas().vincular(*lista);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // An entry takes at least 64 bytes of text (100 to 200 in practice).
        const auto tamano = std::min(static_cast<std::size_t>(st.st_size), limite);
        lector.huellas().reservar(tamano / 64);
    }
    if (!leer(fd, limite, lector)) return std::nullopt;
    lector.huellas().cerrar();
    return std::move(lector.huellas());
}

std::optional<Huellas> huellas(std::string_view texto) {
    Lector lector(Objetivo::huellas);
    // Room for as many entries as the text could hold: an entry takes at least 64 bytes of text
    // (100 to 200 in practice), and pages reserved but never written take no memory.
    lector.huellas().reservar(texto.size() / 64);
    if (!leer(texto, lector)) return std::nullopt;
    lector.huellas().cerrar();
    return std::move(lector.huellas());
}

} // namespace brimharrow::flujo
