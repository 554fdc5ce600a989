#pragma once
// The failure of an installer operation, and the distinct cancellation error.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace brimharrow {

// Thrown by installer operations; callers pass it on unchanged. Small value type: a case, a text
// (red, disco, otro) and two byte counts (espacio: needed, free).
class Fallo : public std::exception {
  public:
    enum class Caso { red, espacio, disco, otro, abierto, programa, firma };

    static Fallo red(std::string texto) { return Fallo(Caso::red, std::move(texto)); }
    // A network failure that waiting can cure: the server could not be reached, or the connection
    // was lost. Its key is "red", like any other.
    static Fallo sinConexion(std::string texto) {
        Fallo f(Caso::red, std::move(texto));
        f.sinConexion_ = true;
        return f;
    }
    // A lost connection of a particular kind: the server answered, then stopped sending (no byte for
    // the transfer's idle limit). Waiting can cure it; trying again at once does not.
    static Fallo parado(std::string texto) {
        Fallo f = sinConexion(std::move(texto));
        f.parado_ = true;
        return f;
    }
    // A network failure whose answer was not the content asked for: a range, a length or bytes other
    // than the request's. What it delivered is not to be kept. Its key is "red", like any other.
    static Fallo ajena(std::string texto) {
        Fallo f(Caso::red, std::move(texto));
        f.ajena_ = true;
        return f;
    }
    static Fallo disco(std::string texto) { return Fallo(Caso::disco, std::move(texto)); }
    // "<ruta>: <the system's description of the error>": a disk failure always names its path.
    static Fallo disco(const std::filesystem::path& ruta, const std::error_code& error) {
        return disco(ruta.string() + ": " + error.message());
    }
    static Fallo otro(std::string texto) { return Fallo(Caso::otro, std::move(texto)); }
    // The install folder is held by another run (of this launcher or another): key "otro", detail
    // "carpeta en uso por otro lanzador: <carpeta>", and carpetaEnUso() says so without the text.
    static Fallo enUso(const std::filesystem::path& carpeta) {
        Fallo f(Caso::otro, "carpeta en uso por otro lanzador: " + carpeta.string());
        f.enUso_ = true;
        return f;
    }
    static Fallo espacio(std::int64_t necesarios, std::int64_t libres);
    static Fallo abierto() { return Fallo(Caso::abierto, {}); }
    // The release is not the publisher's as signed: a signature that does not verify, an unknown or
    // expired key, a document older than one accepted, a manifest of other bytes.
    static Fallo firma(std::string texto) { return Fallo(Caso::firma, std::move(texto)); }
    // The same for a signed release past its expiry: caducada() says so without the text.
    static Fallo caducada(std::string texto) {
        Fallo f(Caso::firma, std::move(texto));
        f.caducada_ = true;
        return f;
    }
    static Fallo programa() { return Fallo(Caso::programa, {}); }

    Caso caso() const { return caso_; }
    // Made by sinConexion(): the same request may well succeed once the network is back.
    bool sinConexion() const { return sinConexion_; }
    // Made by ajena(): what the answer delivered is not the content.
    bool ajena() const { return ajena_; }
    // Made by parado().
    bool parado() const { return parado_; }
    // Made by enUso().
    bool carpetaEnUso() const { return enUso_; }
    // Made by caducada().
    bool caducada() const { return caducada_; }
    // The key shown to people and to the page: the case name.
    std::string clave() const;
    // The text for red, disco, otro and firma; empty for the other cases.
    const std::string& detalle() const { return texto_; }
    std::int64_t necesarios() const { return necesarios_; }
    std::int64_t libres() const { return libres_; }
    // Debug rendering: red("estado 404"), espacio(1, 2), abierto.
    std::string depuracion() const;
    const char* what() const noexcept override { return texto_.empty() ? nombre(caso_) : texto_.c_str(); }

    bool operator==(const Fallo& o) const {
        return caso_ == o.caso_ && texto_ == o.texto_ && necesarios_ == o.necesarios_ &&
               libres_ == o.libres_ && sinConexion_ == o.sinConexion_ && ajena_ == o.ajena_ &&
               parado_ == o.parado_ && enUso_ == o.enUso_ && caducada_ == o.caducada_;
    }

    static const char* nombre(Caso caso) noexcept;

  private:
    Fallo(Caso caso, std::string texto) : caso_(caso), texto_(std::move(texto)) {}
    Caso caso_;
    std::string texto_;
    std::int64_t necesarios_ = 0;
    std::int64_t libres_ = 0;
    bool sinConexion_ = false;
    bool ajena_ = false;
    bool parado_ = false;
    bool enUso_ = false;
    bool caducada_ = false;
};

// Raised by an operation that was cancelled (by a pause or a cancel). Never a Fallo, never reported
// to the player.
class Cancelado : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelado"; }
};

// Whether `error` holds a Cancelado.
bool esCancelado(const std::exception_ptr& error);

// The platform's description of an errno value, for disco failures.
std::string descripcionError(int codigoErrno);

} // namespace brimharrow
