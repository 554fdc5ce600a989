#pragma once
// A test account server of its own for each test: the HTTPS test server with the account API of
// tools/cuentas_prueba, the tests' certificate, a record of every request in order, and two
// extra routes: "/cuentas/api/galletas" answers with the Set-Cookie headers a test chooses, and
// "/cuentas/api/lista" answers with a JSON array, "/cuentas/api/hondo" with an object nested
// 200 000 levels deep.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/cuentas.hpp"
#include "cuentas_prueba/cuentas_prueba.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace brimharrow::prueba {

struct Pedido {
    std::string metodo;
    std::string ruta;
    std::map<std::string, std::string> cabeceras; // only "Origin", "Content-Type", "x-csrf", "Cookie"
    std::string cuerpo;
};

class ServidorCuentas {
  public:
    // Started, with the tests' certificate (or another one, in PEM files).
    ServidorCuentas();
    ServidorCuentas(const std::filesystem::path& certificado, const std::filesystem::path& clave);
    // The server stops before the record it writes to goes.
    ~ServidorCuentas() { http_->detener(); }

    ServidorPrueba& http() { return *http_; }
    EstadoCuentas& estado() { return estado_; }
    // url() + "/cuentas".
    std::string base() const;

    // The Set-Cookie headers of the next answers of "/cuentas/api/galletas".
    void galletas(std::vector<std::string> setCookie);
    // Every request answered so far, in order.
    std::vector<Pedido> pedidos() const;

  private:
    void montar();

    EstadoCuentas estado_;
    std::unique_ptr<ServidorPrueba> http_;
    mutable std::mutex candado_;
    std::vector<std::string> galletas_;
    std::vector<Pedido> pedidos_;
};

// A client of `base` pinned to the tests' certificate, keeping its session in `archivo`.
std::shared_ptr<Cuentas> clienteDe(const std::string& base, const std::filesystem::path& archivo);

// The file's permission bits.
unsigned permisos(const std::filesystem::path& archivo);

} // namespace brimharrow::prueba
