#pragma once
// Debian's varnishd in the foreground on a free port of 127.0.0.1, with a VCL the test wrote (docs/cdn.vcl
// filled in) and its work folder in a folder of the test.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "servicios/servicio.hpp"

namespace brimharrow::prueba {

class Varnish {
  public:
    // Writes `vcl` to `carpeta`/cdn.vcl and starts varnishd on it: its work folder (-n) in `carpeta`,
    // 256 MB of memory storage, no management port, no jail (it runs as whoever runs the test, root or
    // not). Throws std::runtime_error, with what varnishd said, when it does not come up.
    Varnish(const std::filesystem::path& carpeta, const std::string& vcl);

    // "http://127.0.0.1:<port>".
    std::string url() const;
    // One of varnishstat's counters ("MAIN.s_resp_bodybytes": the body bytes sent to clients).
    std::int64_t contador(const std::string& nombre) const;

  private:
    std::filesystem::path trabajo_;
    std::vector<int> puertos_;
    std::unique_ptr<Servicio> servicio_;
};

} // namespace brimharrow::prueba
