/*
 * Writes an installed game to disk by hand and later tells whether one is whole or gone.
 * instalarAMano hashes each listed file back from disk into the manifest it returns, and
 * juegoCompleto and instalado hold the disk against that manifest. The marker's version and date
 * are literals repeated in instalarAMano and instalado, so they must change together.
 */
#include "juego_a_mano.hpp"

#include <random>
#include <string>

#include "apoyo/carpeta_temporal.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/comparacion.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow::prueba {

namespace {

// The same size and seed give the same bytes on each run, because the standard fixes mt19937's
// sequence.
std::string contenido(std::size_t n, unsigned semilla) {
    std::mt19937 azar(semilla);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(azar());
    return s;
}

} // namespace

Manifiesto instalarAMano(const fs::path& carpeta, int archivos, std::size_t tamano) {
    const fs::path app = carpeta / "Juego" / "Brimharrow.app";
    Manifiesto m{.version = "1.0.0", .archivos = {}, .ejecutable = std::nullopt};
    auto poner = [&](const std::string& ruta, const std::string& bytes) {
        escribir(app / ruta, bytes);
        m.archivos.push_back(
            ArchivoMan{ruta, huellaArchivo(app / ruta), static_cast<std::int64_t>(bytes.size())});
    };
    poner("Contents/MacOS/Brimharrow", "#!/bin/sh\n" + contenido(2000, 1));
    fs::permissions(app / "Contents/MacOS/Brimharrow", fs::perms::owner_exec, fs::perm_options::add);
    poner("Contents/Info.plist", "<plist><dict><key>CFBundleShortVersionString</key><string>1.0.0</string>"
                                 "</dict></plist>");
    // Eight files go to a folder: d0 to d7 in parte0, d8 in parte1. Seeds start at 100, apart from
    // the executable's 1.
    for (int i = 0; i < archivos; ++i)
        poner("Contents/Resources/Data/parte" + std::to_string(i / 8) + "/d" + std::to_string(i),
              contenido(tamano, 100 + static_cast<unsigned>(i)));
    escribir(carpeta / "Juego" / "Option.ini", "idioma=es\n");
    escribir(carpeta / "instalado.json", codificar(Marca{"1.0.0", "2026-01-01T00:00:00Z"}));
    escribir(carpeta / "manifiesto.json", codificar(ManifiestoGuardado{"clave", m}));
    const CarpetaInstalacion instalacion(carpeta, Juego::brimharrow());
    // Comes after the listed files are written, as the cache has to describe them as they stand on
    // disk.
    Comparacion(instalacion, m.archivos).guardarHuellas();
    return m;
}

bool juegoCompleto(const fs::path& carpeta, const Manifiesto& m) {
    const fs::path app = carpeta / "Juego" / "Brimharrow.app";
    for (const auto& a : m.archivos) {
        std::error_code ec;
        // symlink_status does not follow links, so a link in a listed file's place fails even if
        // its target has the right bytes.
        if (!fs::is_regular_file(fs::symlink_status(app / a.ruta, ec))) return false;
        try {
            if (huellaArchivo(app / a.ruta) != a.sha256) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

bool instalado(const fs::path& carpeta, const Manifiesto& m) {
    return leer(carpeta / "instalado.json") == codificar(Marca{"1.0.0", "2026-01-01T00:00:00Z"}) &&
           juegoCompleto(carpeta, m);
}

bool sinJuego(const fs::path& carpeta) {
    std::error_code ec;
    // A dangling link named Juego still counts as something left, which a plain fs::exists on the
    // path would miss.
    if (fs::exists(fs::symlink_status(carpeta / "Juego", ec))) return false;
    for (auto nombre : CarpetaInstalacion::archivosDeEstado)
        if (fs::exists(fs::symlink_status(carpeta / nombre, ec))) return false;
    return true;
}

} // namespace brimharrow::prueba
