// The catalog's manifest checks, through manifiestoRemoto() against a local HTTPS server
// presenting this build tree's tests' certificate, which the fuzz targets pin. The first byte picks
// where the rest goes:
//   even: served as the release's manifest (no cache);
//   odd:  the manifest inside the cached copy in the install folder, under the right key, while the
//         server serves a fixed good manifest.
// A manifest that comes back is the document given, and each of its paths names one file inside
// the game folder. A manifest of plainly good entries is never refused.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "comun.hpp"
#include "installer/ajustes.hpp"
#include "installer/catalogo.hpp"
#include "installer/instalador.hpp"
#include "net/red.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

using namespace brimharrow;
using fuzz::exigir;
namespace fs = std::filesystem;

namespace {

const std::string digestoA(64, 'a');

void escribir(const fs::path& ruta, std::string_view datos) {
    fs::create_directories(ruta.parent_path());
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
    if (!f.flush()) fuzz::fallar("cannot write", ruta.string());
}

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Entorno {
    fs::path raiz;    // served folder
    fs::path carpeta; // install folder with the cache
    std::unique_ptr<ServidorPrueba> http;
    Servidor servidor;
    // The version version.json names; a manifest of another is refused.
    static constexpr const char* version = "1.0";
    Manifiesto delServidor{version, {{"Contents/MacOS/Brimharrow", digestoA, 3}}, std::nullopt};
    std::string clave; // the cache's key for the served release

    Entorno() {
        std::string plantilla = (fs::temp_directory_path() / "brimharrow-fuzz-catalogo-XXXXXX").string();
        if (!::mkdtemp(plantilla.data())) fuzz::fallar("mkdtemp");
        raiz = fs::path(plantilla) / "sitio";
        carpeta = fs::path(plantilla) / "instalacion";
        fs::create_directories(carpeta);
        http = std::make_unique<ServidorPrueba>(raiz, BRIMHARROW_CERT_PRUEBAS_PEM,
                                                BRIMHARROW_CERT_PRUEBAS_CLAVE);
        http->iniciar();
        servidor = {std::make_shared<Red>(huellaCertificado()), http->url()};
        escribir(
            raiz / "descargas" / "version.json",
            R"({"plataformas":{"StandaloneOSX":{"version":"1.0","manifiesto":"/descargas/manifiesto.json",)"
            R"("publicado":"2025-03-01T10:20:30Z"}}})");
        servir(codificar(delServidor));
        // A first fetch writes the cache: its key is the one the catalog looks for.
        exigir(manifiestoRemoto(servidor, Juego::brimharrow(), carpeta, false) == delServidor,
               "the local server's manifest did not come back");
        auto guardado = decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json"));
        exigir(guardado.has_value(), "the catalog wrote no readable cache");
        clave = guardado->clave;
    }
    ~Entorno() {
        http.reset();
        std::error_code ec;
        fs::remove_all(raiz.parent_path(), ec);
    }
    void servir(std::string_view manifiesto) { escribir(raiz / "descargas" / "manifiesto.json", manifiesto); }
    void guardarCache(std::string_view manifiesto) {
        std::string texto = R"({"clave":)" + nlohmann::json(clave).dump() + R"(,"manifiesto":)";
        texto += manifiesto;
        texto += '}';
        escribir(carpeta / "manifiesto.json", texto);
    }
};

Entorno* entorno = nullptr;

// Joined onto a game folder, the path stays inside it: relative, no empty or ".." pieces (a "."
// piece is harmless and allowed), no control characters, and not one of the installer's own work
// names.
void exigirSegura(const ArchivoMan& a) {
    exigir(!a.ruta.empty() && a.ruta.front() != '/', "an accepted path is empty or absolute", a.ruta);
    for (unsigned char c : a.ruta)
        exigir(c >= 0x20 && c != 0x7f, "an accepted path has a control character", a.ruta);
    std::string_view resto = a.ruta;
    while (true) {
        auto barra = resto.find('/');
        std::string_view pieza = resto.substr(0, barra);
        exigir(!pieza.empty() && pieza != "..", "an accepted path has an empty or \"..\" piece", a.ruta);
        exigir(!pieza.ends_with(Ajustes::sufijoParte) && !pieza.starts_with(Ajustes::prefijoTemporal),
               "an accepted path uses one of the installer's work names", a.ruta);
        if (barra == std::string_view::npos) break;
        resto.remove_prefix(barra + 1);
    }
    const fs::path base = "/juego/Brimharrow.app";
    const fs::path unida = (base / a.ruta).lexically_normal();
    const auto relativa = unida.lexically_relative(base);
    exigir(!relativa.empty() && *relativa.begin() != "..", "an accepted path leaves the game folder", a.ruta);
    const std::string digesto = a.sha256.texto();
    exigir(digesto.size() == 64 && digesto.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos,
           "an accepted digest is not 64 hex digits", digesto);
}

// Entries no check could object to: short names of letters, digits, '_' and '-' with an optional
// extension, and a lowercase digest.
bool claramenteBuena(const ArchivoMan& a) {
    if (a.ruta.empty() || a.ruta.size() > 200) return false;
    std::string_view resto = a.ruta;
    while (true) {
        auto barra = resto.find('/');
        std::string_view pieza = resto.substr(0, barra);
        if (pieza.empty() || pieza.front() == '.' || pieza.ends_with(Ajustes::sufijoParte)) return false;
        for (char c : pieza)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.'))
                return false;
        if (barra == std::string_view::npos) break;
        resto.remove_prefix(barra + 1);
    }
    const std::string digesto = a.sha256.texto();
    return digesto.size() == 64 && digesto.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool todasBuenas(const Manifiesto& m) {
    return std::all_of(m.archivos.begin(), m.archivos.end(), claramenteBuena);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Entorno e;
    entorno = &e;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n == 0) return 0;
    const std::string_view documento = fuzz::vista(datos + 1, n - 1);
    Entorno& e = *entorno;
    const auto esperado = decodificar<Manifiesto>(documento);

    if (datos[0] % 2 == 0) {
        e.servir(documento);
        std::optional<Manifiesto> m;
        try {
            m = manifiestoRemoto(e.servidor, Juego::brimharrow(), std::nullopt, false);
        } catch (const Fallo&) {
            exigir(!esperado || esperado->version != Entorno::version || !todasBuenas(*esperado),
                   "a manifest of plainly good entries was refused");
            return 0;
        }
        exigir(esperado.has_value() && *m == *esperado, "the manifest that came back is not the one served");
        for (const auto& a : m->archivos)
            exigirSegura(a);
        return 0;
    }

    e.servir(codificar(e.delServidor));
    e.guardarCache(documento);
    Manifiesto m;
    try {
        m = manifiestoRemoto(e.servidor, Juego::brimharrow(), e.carpeta, true);
    } catch (const Fallo&) {
        fuzz::fallar("the catalog failed although the server serves a good manifest");
    }
    if (esperado && m == *esperado) {
        for (const auto& a : m.archivos)
            exigirSegura(a);
        return 0;
    }
    exigir(m == e.delServidor, "the manifest is neither the cached one nor the server's");
    exigir(!esperado || !todasBuenas(*esperado), "a cached manifest of plainly good entries was refused");
    return 0;
}
