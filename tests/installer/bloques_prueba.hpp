#pragma once
// A game with one large file (6 MB, with its block index), installed at 1.0.0 from a server of the
// test's own: where the block-update planning and the block update are tried against versions of
// that file.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"
#include "installer/origen_contenidos.hpp"

namespace brimharrow::prueba {

inline const std::string kGrande = "Contents/Resources/Data/recursos.assets";
inline constexpr std::size_t kTamano = 6'000'000;

inline Archivos juegoConGrande(const std::string& version, const std::string& grande) {
    return {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 3000)},
            {"Contents/Info.plist", infoPlist(version)},
            {"Contents/Resources/Data/level1", bytes("nivel" + version, 100'000)},
            {kGrande, grande}};
}

inline ArchivoMan entradaDe(const Manifiesto& m, const std::string& ruta) {
    for (const auto& a : m.archivos)
        if (a.ruta == ruta) return a;
    return {};
}

inline std::string shaDe(const Manifiesto& m, const std::string& ruta) {
    return entradaDe(m, ruta).sha256;
}

// `s` with `n` bytes from `desde` replaced by others.
inline std::string cambiar(std::string s, std::size_t desde, std::size_t n, const std::string& semilla) {
    s.replace(desde, n, bytes(semilla, n));
    return s;
}

struct Bloques : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal carpeta;
    std::shared_ptr<Instalador> inst =
        Instalador::crear(carpeta.ruta(), sitio.servidor(), Juego::brimharrow());
    // The contents of the release `m`, whose manifest binds their indexes.
    OrigenContenidos origenDe(const Manifiesto& m) const {
        return {sitio.servidor(), inst->juego(), m.indices};
    }
    const std::string viejo = bytes("grande", kTamano);
    std::vector<Progreso> informes;
    std::mutex m;

    void SetUp() override {
        sitio.publicar("1.0.0", juegoConGrande("1.0.0", viejo));
        inst->instalar("es");
        inst->alProgreso = [this](const Progreso& p) {
            std::lock_guard l(m);
            informes.push_back(p);
        };
    }
    // Publishes `nuevo` as 2.0.0 and updates to it; the bytes the server sent for the new content.
    std::int64_t actualizarA(const std::string& nuevo,
                             const std::function<void(const Manifiesto&)>& antes = {}) {
        const Manifiesto man = sitio.publicar("2.0.0", juegoConGrande("2.0.0", nuevo));
        const std::string ruta = Sitio::rutaArchivo(shaDe(man, kGrande));
        if (antes) antes(man);
        const std::int64_t previos = sitio.http().bytesServidos(ruta);
        inst->instalar("es");
        EXPECT_EQ(inst->versionInstalada(), "2.0.0");
        EXPECT_TRUE(leer(inst->app() / kGrande) == nuevo) << "the file is the new content exactly";
        EXPECT_FALSE(std::filesystem::exists(inst->app() / (kGrande + ".parte")));
        return sitio.http().bytesServidos(ruta) - previos;
    }
};

} // namespace brimharrow::prueba
