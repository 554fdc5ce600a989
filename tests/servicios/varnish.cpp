#include "servicios/varnish.hpp"

#include "apoyo/carpeta_temporal.hpp"

namespace fs = std::filesystem;

namespace brimharrow::prueba {

Varnish::Varnish(const fs::path& carpeta, const std::string& vcl) {
    const fs::path programa = programaDelSistema("varnishd");
    const fs::path archivo = carpeta / "cdn.vcl";
    escribir(archivo, vcl);
    servicio_ = enPuertosLibres(
        1,
        [&](const std::vector<int>& puertos) {
            return std::make_unique<Servicio>(
                programa,
                std::vector<std::string>{"-F", "-j", "none", "-n", (carpeta / "varnish").string(), "-a",
                                         "127.0.0.1:" + std::to_string(puertos.front()), "-f",
                                         archivo.string(), "-s", "malloc,256m", "-T", "none"},
                carpeta / "salida.txt");
        },
        puertos_);
}

std::string Varnish::url() const {
    return "http://127.0.0.1:" + std::to_string(puertos_.front());
}

} // namespace brimharrow::prueba
