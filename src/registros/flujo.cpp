// Streaming decoders of the manifest, its saved copy and the fingerprint cache (see flujo.hpp):
// nlohmann's SAX events drive a small stack of frames, one per open object or array.

#include "registros/flujo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimharrow::flujo {

namespace {

using nlohmann::json;

enum class Objetivo { manifiesto, guardado, huellas };

// What an open object or array is.
enum class Marco : std::uint8_t { ignorado, guardado, manifiesto, archivos, archivo, huellas, visto };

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
        break;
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
    bool number_integer(json::number_integer_t v) { return numero(v, static_cast<double>(v)); }
    bool number_unsigned(json::number_unsigned_t v) {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return numero(std::nullopt, static_cast<double>(v));
        return numero(static_cast<std::int64_t>(v), static_cast<double>(v));
    }
    bool number_float(json::number_float_t v, const json::string_t&) { return numero(entero(v), v); }
    bool string(json::string_t& v) {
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
            archivo_.ruta.assign(v);
            rutaVista_ = true;
            return true;
        case Campo::sha256:
            archivo_.sha256.assign(v);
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
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) {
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
        default:
            return false;
        }
    }
    bool key(json::string_t& v) {
        if (v.size() > textoMaximo) return false;
        campo_ = campoDe(pila_.back(), v);
        if (campo_ == Campo::entrada) claveHuella_.assign(v);
        return true;
    }
    bool end_object() {
        const Marco marco = pila_.back();
        pila_.pop_back();
        switch (marco) {
        case Marco::archivo:
            if (!rutaVista_ || !digestoVisto_ || !tamanoVisto_) return false;
            if (pila_.back() == Marco::archivos)
                manifiesto().archivos.push_back(archivo_);
            else
                manifiesto().ejecutable = archivo_;
            return true;
        case Marco::visto:
            if (!digestoVisto_ || !tamanoVisto_ || !mVisto_) return false;
            huellas_.poner(claveHuella_, visto_.t, visto_.m, visto_.h);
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
    bool start_array(std::size_t) {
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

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

    ArchivoMan archivo_;
    Visto visto_;
    std::string claveHuella_;
    bool rutaVista_ = false, digestoVisto_ = false, tamanoVisto_ = false, mVisto_ = false;

    Huellas huellas_;
};

bool leer(std::string_view texto, Lector& lector) {
    return json::sax_parse(texto.begin(), texto.end(), &lector) && lector.terminado();
}

// A file read a block at a time, seen by the parser as a range of characters.
class Bloques {
  public:
    Bloques(int fd, std::size_t limite) : fd_(fd), limite_(limite) { llenar(); }
    bool agotado() const { return pos_ >= n_; }
    bool fallo() const { return fallo_; }
    char actual() const { return buffer_[pos_]; }
    void avanzar() {
        if (++pos_ >= n_) llenar();
    }

  private:
    void llenar() {
        pos_ = n_ = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fallo_ = true;
            if (n <= 0) return;
            leidos_ += static_cast<std::size_t>(n);
            if (leidos_ > limite_) {
                fallo_ = true;
                return;
            }
            n_ = static_cast<std::size_t>(n);
            return;
        }
    }
    const int fd_;
    const std::size_t limite_;
    std::array<char, 64 * 1024> buffer_;
    std::size_t pos_ = 0, n_ = 0, leidos_ = 0;
    bool fallo_ = false;
};

struct Iterador {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Bloques* bloques = nullptr; // none: the end
    char operator*() const { return bloques->actual(); }
    Iterador& operator++() {
        bloques->avanzar();
        return *this;
    }
    Iterador operator++(int) {
        Iterador antes = *this;
        ++*this;
        return antes;
    }
    bool operator==(const Iterador& otro) const { return alFinal() == otro.alFinal(); }
    bool alFinal() const { return !bloques || bloques->agotado(); }
};

bool leer(int fd, std::size_t limite, Lector& lector) {
    auto bloques = std::make_unique<Bloques>(fd, limite);
    return json::sax_parse(Iterador{bloques.get()}, Iterador{}, &lector) && lector.terminado() &&
           !bloques->fallo();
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

std::optional<ManifiestoGuardado> manifiestoGuardado(int fd, std::size_t limite) {
    Lector lector(Objetivo::guardado);
    if (!leer(fd, limite, lector)) return std::nullopt;
    return std::move(lector.guardado());
}

std::optional<Huellas> huellas(int fd, std::size_t limite) {
    Lector lector(Objetivo::huellas);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto tamano = std::min(static_cast<std::size_t>(st.st_size), limite);
        lector.huellas().reservar(tamano / 64, tamano);
    }
    if (!leer(fd, limite, lector)) return std::nullopt;
    lector.huellas().cerrar();
    return std::move(lector.huellas());
}

std::optional<Huellas> huellas(std::string_view texto) {
    Lector lector(Objetivo::huellas);
    // Room for as many entries as the text could hold: an entry takes at least 64 bytes of text
    // (100 to 200 in practice), and pages reserved but never written take no memory.
    lector.huellas().reservar(texto.size() / 64, texto.size());
    if (!leer(texto, lector)) return std::nullopt;
    lector.huellas().cerrar();
    return std::move(lector.huellas());
}

namespace {

// One scalar as the compact encoding writes it (texts with invalid UTF-8 get U+FFFD).
void escribir(std::string& salida, const json& valor) {
    salida += valor.dump(-1, ' ', false, json::error_handler_t::replace);
}

void escribir(std::string& salida, const ArchivoMan& a) {
    salida += "{\"ruta\":";
    escribir(salida, json(a.ruta));
    salida += ",\"sha256\":";
    escribir(salida, json(a.sha256));
    salida += ",\"tamano\":";
    escribir(salida, json(a.tamano));
    salida += '}';
}

// Keys in their sorted order, as an object of the document tree lists them.
void escribir(std::string& salida, const Manifiesto& m) {
    salida += "{\"archivos\":[";
    for (std::size_t i = 0; i < m.archivos.size(); ++i) {
        if (i) salida += ',';
        escribir(salida, m.archivos[i]);
    }
    salida += ']';
    if (m.ejecutable) {
        salida += ",\"ejecutable\":";
        escribir(salida, *m.ejecutable);
    }
    salida += ",\"version\":";
    escribir(salida, json(m.version));
    salida += '}';
}

} // namespace

std::string texto(const Manifiesto& m) {
    std::string salida;
    salida.reserve(64 + m.archivos.size() * 160);
    escribir(salida, m);
    return salida;
}

std::string texto(const ManifiestoGuardado& g) {
    std::string salida;
    salida.reserve(96 + g.manifiesto.archivos.size() * 160);
    salida += "{\"clave\":";
    escribir(salida, json(g.clave));
    salida += ",\"manifiesto\":";
    escribir(salida, g.manifiesto);
    salida += '}';
    return salida;
}

std::string texto(const Huellas& h) {
    std::string salida;
    salida.reserve(2 + h.size() * 160);
    salida += '{';
    bool primero = true;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const Huellas::Vista v = h[i];
        if (!primero) salida += ',';
        primero = false;
        escribir(salida, json(v.ruta()));
        salida += ":{\"h\":";
        escribir(salida, json(v.h()));
        salida += ",\"m\":";
        escribir(salida, json(v.m()));
        salida += ",\"t\":";
        escribir(salida, json(v.t()));
        salida += '}';
    }
    salida += '}';
    return salida;
}

} // namespace brimharrow::flujo
