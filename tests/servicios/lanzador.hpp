#pragma once
// The console install run as a player starts it, `brimharrow-pruebas --prueba CARPETA` (the launcher
// pinned to the tests' certificate and trusting the tests' root), in a process of its own.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimharrow::prueba {

struct Instalacion {
    // Variables added to the test's environment (which names the release server).
    std::vector<std::pair<std::string, std::string>> entorno;
    // A certificate authority the system trusts for this run only: in a mount namespace of the run's
    // own, this PEM file stands where Debian keeps the system's bundle of authorities (what an
    // administrator's update-ca-certificates would put there). Nothing of the launcher changes, and
    // no variable would do: Debian's libcurl is built to read that file, so OpenSSL's SSL_CERT_FILE
    // and SSL_CERT_DIR are never asked, and CURL_CA_BUNDLE is the curl program's, not the library's.
    std::optional<std::filesystem::path> autoridad;
};

struct Resultado {
    int salida = -1;            // the exit status; -1 when it was killed or never ended
    std::string texto;          // standard output and error
    std::string ultima() const; // the last line
};

// Installs into `carpeta` and waits for the run to end (at most 120 s; then it is killed).
Resultado instalar(const std::filesystem::path& carpeta, const Instalacion& como = {});

} // namespace brimharrow::prueba
