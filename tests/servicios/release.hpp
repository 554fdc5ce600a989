#pragma once
// The release the services carry in these tests: a small game, signed by the tests' root, with a file
// of several cache slices and an empty one; and what is asked of an install of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apoyo/sitio.hpp"

namespace brimharrow::prueba {

inline Archivos juegoDeServicios(const std::string& version) {
    return {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 3000)},
            {"Contents/Info.plist", infoPlist(version)},
            {"Contents/Resources/Data/recursos.assets", bytes("recursos" + version, 2'500'000)},
            {"Contents/Resources/Data/level0", bytes("nivel0", 300'000)},
            {"Contents/Resources/Data/level1", bytes("nivel1", 1'048'576)},
            {"Contents/Resources/Data/vacio", ""}};
}

// Two releases whose large file (9 MiB, published with its block index) changed in two stretches of
// 50 kB: an update of it goes by blocks, with range requests.
struct GrandeCambiado {
    static constexpr const char* ruta = "Contents/Resources/Data/recursos.assets";
    static constexpr std::size_t tamano = 9 * 1024 * 1024;
    Archivos uno, dos;
    GrandeCambiado() : uno(juegoDeServicios("1.0.0")), dos(juegoDeServicios("2.0.0")) {
        uno[ruta] = bytes("grande", tamano);
        dos[ruta] = uno[ruta];
        for (std::size_t en : {1'000'000u, 5'500'000u})
            dos[ruta].replace(en, 50'000, bytes("cambio" + std::to_string(en), 50'000));
    }
    // The URL path of the large file's content in `man`.
    static std::string contenido(const Manifiesto& man) {
        for (const auto& a : man.archivos)
            if (a.ruta == ruta) return Sitio::rutaArchivo(a.sha256);
        return "";
    }
};

// URL path -> size, of every distinct content of the release that is fetched (an empty file is
// written, never asked for).
inline std::map<std::string, std::int64_t> contenidos(const Manifiesto& man) {
    std::map<std::string, std::int64_t> r;
    for (const auto& a : man.archivos)
        if (a.tamano > 0) r[Sitio::rutaArchivo(a.sha256)] = a.tamano;
    return r;
}

// The game in `carpeta` is `archivos`, byte for byte, with no partial file left.
inline void esperaJuego(const std::filesystem::path& carpeta, const Archivos& archivos) {
    for (const auto& [ruta, contenido] : archivos)
        EXPECT_TRUE(leer(carpeta / "Juego/Brimharrow.app" / ruta) == contenido) << ruta;
    EXPECT_TRUE(std::filesystem::exists(carpeta / "instalado.json"));
    for (const auto& e : std::filesystem::recursive_directory_iterator(carpeta))
        EXPECT_FALSE(e.path().string().ends_with(".parte")) << e.path();
}

} // namespace brimharrow::prueba
