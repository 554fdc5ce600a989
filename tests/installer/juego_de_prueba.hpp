#pragma once
// A game folder whose files a test writes one by one, with the manifest that lists them: what the
// comparison and the extra-file searches are held against.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "apoyo/carpeta_temporal.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "registros/huella.hpp"
#include "registros/registros.hpp"

namespace brimharrow::prueba {

struct JuegoDePrueba {
    CarpetaTemporal tmp;
    CarpetaInstalacion carpeta{tmp.ruta(), Juego::brimharrow()};
    Manifiesto m{"1.0", {}, std::nullopt};

    std::filesystem::path en(std::string_view ruta) const { return carpeta.app() / ruta; }
    // The file written with `contenido`, and listed in the manifest unless `listar` is false.
    ArchivoMan poner(const std::string& ruta, const std::string& contenido, bool listar = true) {
        escribir(en(ruta), contenido);
        ArchivoMan a{ruta, huellaArchivo(en(ruta)), static_cast<std::int64_t>(contenido.size())};
        if (listar) m.archivos.push_back(a);
        return a;
    }
};

} // namespace brimharrow::prueba
