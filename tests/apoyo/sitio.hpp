#pragma once
// One HTTPS release server per test process, presenting the tests' certificate, and a
// publisher of small game releases into it. The server address is fixed at its first use in a
// process, so every test of the process shares this one server and changes what it serves.

#include <cstdint>
#include <map>
#include <string>

#include "apoyo/carpeta_temporal.hpp"
#include "registros/registros.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace brimharrow::prueba {

// Path below Brimharrow.app -> content.
using Archivos = std::map<std::string, std::string>;

class Sitio {
  public:
    static Sitio& uno();

    ServidorPrueba& http() { return http_; }
    const std::filesystem::path& raiz() const { return raiz_.ruta(); }

    // Publishes a game folder with these files as the current release (a new stamp each time) and
    // returns its manifest.
    Manifiesto publicar(const std::string& version, const Archivos& archivos);

    // URL path of the content with this digest.
    static std::string rutaArchivo(const std::string& sha256) { return "/descargas/archivos/" + sha256; }

  private:
    Sitio();
    CarpetaTemporal raiz_;
    ServidorPrueba http_;
    int publicaciones_ = 0;
};

// A game's Info.plist naming its version (CFBundleShortVersionString).
std::string infoPlist(const std::string& version);

// `n` deterministic pseudo-random bytes for a seed.
std::string bytes(const std::string& semilla, std::size_t n);

// SHA-256 of a text, lowercase hex.
std::string sha256(const std::string& datos);

} // namespace brimharrow::prueba
