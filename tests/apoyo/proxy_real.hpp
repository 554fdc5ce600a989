#pragma once
// Real proxies from Debian for the tests, on loopback: tinyproxy (HTTP CONNECT, Basic authentication
// when asked) and microsocks (SOCKS5, user and password when asked). Each listens on 127.0.0.1 on a
// free port and binds its outgoing connections to 127.0.0.2, so a test server that answers only that
// address (ServidorPrueba::soloDesde) is reached only through the proxy.

#include <filesystem>
#include <string>

#include "apoyo/carpeta_temporal.hpp"

namespace brimharrow::prueba {

// The address a proxy's connections to the servers come from.
inline constexpr const char* salidaDeProxy = "127.0.0.2";

class ProxyReal {
  public:
    enum class Tipo { tinyproxy, microsocks };
    // Started, and accepting connections, when the constructor returns; throws std::runtime_error
    // when it would not start. `usuario` empty: no credentials asked.
    explicit ProxyReal(Tipo tipo, std::string usuario = {}, std::string clave = {});
    // Stops it (SIGTERM, then SIGKILL) and waits for it.
    ~ProxyReal();
    ProxyReal(const ProxyReal&) = delete;
    ProxyReal& operator=(const ProxyReal&) = delete;

    int puerto() const { return puerto_; }
    // "http://127.0.0.1:<puerto>" or "socks5h://127.0.0.1:<puerto>", without credentials.
    std::string url() const;
    // Killed at once (SIGKILL): every connection through it is cut.
    void matar();
    // Started again on the same port after matar().
    void arrancar();

  private:
    Tipo tipo_;
    std::string usuario_, clave_;
    CarpetaTemporal carpeta_;
    int puerto_ = 0;
    int pid_ = -1;
};

// A free TCP port on 127.0.0.1 at the time of asking (the system chose it for a socket then closed).
int puertoLibre();

} // namespace brimharrow::prueba
