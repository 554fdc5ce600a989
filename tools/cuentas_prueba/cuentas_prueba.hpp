#pragma once
// A test account API (the routes of docs/api-cuentas.md) with an in-memory user store, for the tests
// and for brimharrow-servidor. Sessions and CSRF tokens live only as long as the object.

#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brimharrow {

struct UsuarioPrueba {
    std::string correo;
    std::string clave;
    std::string cuenta;        // the account identifier handed to the game
    std::string segundoFactor; // the code of the second factor; empty: the user has none
    bool google = false;       // the user that the local Google page signs in
};

// "CORREO:CLAVE" or "CORREO:CLAVE:CODIGO" (CODIGO: the second factor); none when malformed.
std::optional<UsuarioPrueba> usuarioDeTexto(std::string_view texto, std::string cuenta);

class EstadoCuentas {
  public:
    explicit EstadoCuentas(std::vector<UsuarioPrueba> usuarios = usuariosDePrueba());

    // The documented default users (docs/api-cuentas.md). Test data only.
    static std::vector<UsuarioPrueba> usuariosDePrueba();

    // Any thread, any time: the local Google page answers "access_denied" instead of a code.
    void negarGoogle(bool valor);
    // Any thread, any time: granted permissions carry this text instead of 32 fresh random bytes.
    void permisoFijo(std::optional<std::string> permiso);
    // Signed-in sessions (with or without a pending second factor) and permissions granted so far.
    int sesiones() const;
    int permisos() const;

  private:
    friend void montarCuentas(httplib::Server& http, EstadoCuentas& estado, const std::string& prefijo);
    struct Sesion {
        std::string correo;
        bool falta2fa = false;
    };
    struct CodigoGoogle {
        std::string desafio;
        std::string vuelta;
    };

    mutable std::mutex candado_; // guards everything below
    std::vector<UsuarioPrueba> usuarios_;
    std::map<std::string, Sesion> sesiones_; // session cookie value -> session
    std::set<std::string> csrf_;             // CSRF tokens issued
    std::map<std::string, CodigoGoogle> codigos_;
    bool negarGoogle_ = false;
    std::optional<std::string> permisoFijo_;
    int permisos_ = 0;
};

// Registers the account routes under `prefijo` + "/api/" and the local Google authorization page at
// "/google/auth" (the origin's root, where the launcher sends the browser). Call before the server
// listens; `estado` must outlive it.
void montarCuentas(httplib::Server& http, EstadoCuentas& estado, const std::string& prefijo = "/cuentas");

} // namespace brimharrow
