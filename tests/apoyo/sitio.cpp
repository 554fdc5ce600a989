#include "apoyo/sitio.hpp"

#include <cstdlib>
#include <random>

#include <openssl/evp.h>

#include "net/servidor.hpp"
#include "platform/archivos.hpp"
#include "publicar/firmado.hpp"
#include "publicar/publicar.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow::prueba {

Sitio::Sitio() : http_(raiz_.ruta(), BRIMHARROW_CERT_PRUEBAS_PEM, BRIMHARROW_CERT_PRUEBAS_CLAVE) {
    // Idle connections stay open across the 1 to 4 s retry waits, as with a production server. A
    // test's clients are gone before its Sitio (this one's own goes first, closing its connections),
    // so stopping the server waits for no idle one.
    http_.http().set_keep_alive_timeout(30);
    http_.iniciar();
    // Releases are signed with the tests' root, which the test programs (and the launcher they start)
    // trust: every install of the tests goes through the signatures' checks.
    servidor_ = {std::make_shared<Red>(BRIMHARROW_HUELLA_PRUEBAS,
                                       PlazosRed{.reintento = std::chrono::milliseconds(10)}),
                 http_.url(),
                 firmas::Confianza::delProceso(),
                 {}};
    // Programs the tests start (the launcher as a process) find it in their environment.
    ::setenv("BRIMHARROW_SERVIDOR", http_.url().c_str(), 1);
}

Sitio& Sitio::uno() {
    static Sitio* s = new Sitio; // lives until the process ends
    return *s;
}

Manifiesto Sitio::publicar(const std::string& version, const Archivos& archivos,
                           const std::vector<std::string>& espejos) {
    CarpetaTemporal juego;
    for (const auto& [ruta, contenido] : archivos)
        escribir(juego / "Brimharrow.app" / ruta, contenido);
    publicar::Publicacion p;
    p.juego = juego / "Brimharrow.app";
    p.salida = raiz();
    p.version = version;
    p.publicado = "2026-01-01T00:00:" + std::to_string(10 + publicaciones_++) + "Z";
    p.claves = {BRIMHARROW_CLAVE_RAIZ_PRUEBAS};
    p.espejos = espejos;
    publicar::publicar(p);
    auto m = decodificar<Manifiesto>(
        *plataforma::leerArchivo(raiz() / "descargas/manifiestos" / (version + ".json")));
    return *m;
}

void Sitio::reemplazarManifiesto(const std::string& version, const std::string& texto,
                                 const std::vector<fs::path>& otras) {
    escribir(raiz() / "descargas/manifiestos" / (version + ".json"), texto);
    const Juego juego = Juego::brimharrow();
    VersionSitio sitio = publicar::versionActual(raiz(), juego);
    Plataforma& p = sitio.plataformas.at(juego.plataforma);
    p.sha256 = huellaDeTexto(texto);
    p.tamano = static_cast<std::int64_t>(texto.size());
    std::vector<fs::path> claves{BRIMHARROW_CLAVE_RAIZ_PRUEBAS};
    claves.insert(claves.end(), otras.begin(), otras.end());
    publicar::escribirVersion(raiz(), juego, std::move(sitio), publicar::leerClavesPrivadas(claves));
}

Servidor sinRed() {
    return {std::make_shared<Red>(""), "https://127.0.0.1:9"};
}

std::string infoPlist(const std::string& version) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleShortVersionString</key><string>)" +
           version + "</string></dict></plist>";
}

std::string bytes(const std::string& semilla, std::size_t n) {
    std::mt19937_64 g(std::hash<std::string>{}(semilla));
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(g());
    return s;
}

std::string sha256(const std::string& datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

} // namespace brimharrow::prueba
