#pragma once
// Debian's nginx in the foreground, serving what an http-level configuration file says (one of docs/,
// filled in), with its pid file, error log and temporary files in a folder of the test; and its access
// log, read back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servicios/servicio.hpp"

namespace brimharrow::prueba {

class Nginx {
  public:
    // Writes `carpeta`/nginx.conf, whose http block is what `http` gives for `cuantos` free ports, and
    // starts nginx on it (one worker; as root, the worker stays root, to read the test's folders).
    // Throws std::runtime_error, with what nginx said, when it does not come up.
    Nginx(const std::filesystem::path& carpeta, int cuantos,
          const std::function<std::string(const std::vector<int>& puertos)>& http);

    const std::vector<int>& puertos() const { return puertos_; }
    // "http://127.0.0.1:<first port>".
    std::string url() const;

  private:
    std::vector<int> puertos_;
    std::unique_ptr<Servicio> servicio_;
};

// One line of an access log in the formats of docs/ ('$remote_addr [$time_local] "$request" $status
// $body_bytes_sent' and, for a cache, ' $upstream_cache_status').
struct Acceso {
    std::string metodo;
    std::string ruta;
    int estado = 0;
    std::int64_t bytes = 0;
    std::string cache; // HIT, MISS, … ; "" where the format has none, "-" where nothing was looked up
};

// Every line of the log so far. Throws std::runtime_error on a line of another format.
std::vector<Acceso> accesos(const std::filesystem::path& registro);

} // namespace brimharrow::prueba
