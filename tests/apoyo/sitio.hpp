#pragma once
// An HTTPS release server of a test's own, presenting the tests' certificate, and a publisher of
// small game releases into it. The engine reaches it through servidor(); programs the tests start
// find it in BRIMHARROW_SERVIDOR, which the newest Sitio sets.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apoyo/carpeta_temporal.hpp"
#include "net/red.hpp"
#include "net/servidor.hpp"
#include "registros/registros.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace brimharrow::prueba {

// Path below Brimharrow.app -> content.
using Archivos = std::map<std::string, std::string>;

class Sitio {
  public:
    Sitio();
    Sitio(const Sitio&) = delete;
    Sitio& operator=(const Sitio&) = delete;
    // The one server of the test process, for suites that still share it.
    static Sitio& uno();

    ServidorPrueba& http() { return http_; }
    // This server and a transfer client pinned to the tests' certificate, with retries a hundred
    // times quicker than the launcher's, so failing attempts cost a test no real time; releases must
    // carry the tests' root's signature.
    const Servidor& servidor() const { return servidor_; }
    const std::filesystem::path& raiz() const { return raiz_.ruta(); }

    // Publishes a game folder with these files as the current release (a new stamp each time, signed
    // by the tests' root, naming `espejos` as its mirrors) and returns its manifest.
    Manifiesto publicar(const std::string& version, const Archivos& archivos,
                        const std::vector<std::string>& espejos = {});

    // The published manifest of `version` replaced by `texto`, and the version document naming it signed
    // again (by the tests' root, and by `otras` too): a test's own manifest, as the publisher's.
    void reemplazarManifiesto(const std::string& version, const std::string& texto,
                              const std::vector<std::filesystem::path>& otras = {});

    // URL path of the content with this digest.
    static std::string rutaArchivo(const std::string& sha256) { return "/descargas/archivos/" + sha256; }

  private:
    CarpetaTemporal raiz_;
    ServidorPrueba http_;
    Servidor servidor_;
    int publicaciones_ = 0;
};

// A release server nobody can reach: a client that trusts no certificate. For installers whose tests
// never go to the network; if one does, it fails as a network failure.
Servidor sinRed();

// A game's Info.plist naming its version (CFBundleShortVersionString).
std::string infoPlist(const std::string& version);

// `n` deterministic pseudo-random bytes for a seed.
std::string bytes(const std::string& semilla, std::size_t n);

// SHA-256 of a text, lowercase hex.
std::string sha256(const std::string& datos);

} // namespace brimharrow::prueba
