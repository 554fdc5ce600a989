#include "platform/abrir_url.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/proceso_suelto.hpp"

extern char** environ;

namespace brimharrow::plataforma {
namespace {

bool esWeb(std::string_view url) {
    auto empieza = [&](std::string_view esquema) {
        return url.size() > esquema.size() &&
               std::equal(esquema.begin(), esquema.end(), url.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    // A leading "-" could never pass here, so xdg-open cannot take the address for an option.
    return empieza("http://") || empieza("https://");
}

// The first executable `nombre` along PATH.
std::optional<std::string> enElCamino(std::string_view nombre) {
    const char* camino = std::getenv("PATH");
    std::string_view resto = camino ? camino : "/usr/bin:/bin";
    while (true) {
        const auto dos = resto.find(':');
        std::string carpeta(resto.substr(0, dos));
        if (!carpeta.empty()) {
            std::string ruta = carpeta + "/" + std::string(nombre);
            if (::access(ruta.c_str(), X_OK) == 0) return ruta;
        }
        if (dos == std::string_view::npos) return std::nullopt;
        resto.remove_prefix(dos + 1);
    }
}

} // namespace

bool abrirUrl(const std::string& url) {
    if (!esWeb(url)) return false;
    auto programa = enElCamino("xdg-open");
    if (!programa) return false;
    std::vector<std::string> variables;
    for (char** e = environ; e && *e; ++e)
        variables.emplace_back(*e);
    // xdg-open may stay as long as the browser it starts; it lives on its own, not as our child.
    return !lanzarSuelto(*programa, {"xdg-open", url}, variables);
}

} // namespace brimharrow::plataforma
