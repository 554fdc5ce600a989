#include "installer/enlaces.hpp"

#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace brimharrow {

void quitarEnlaces(const fs::path& raiz, const std::vector<std::string>& rutas) {
    std::set<fs::path> vistos; // folders shared by many paths are looked at once
    for (const auto& ruta : rutas) {
        fs::path p = raiz;
        for (const auto& pieza : fs::path(ruta)) {
            p /= pieza;
            if (!vistos.insert(p).second) continue;
            std::error_code ec;
            const auto tipo = fs::symlink_status(p, ec);
            if (ec || tipo.type() == fs::file_type::not_found) break; // nothing below it either
            if (tipo.type() == fs::file_type::symlink) {
                fs::remove(p, ec);
                break;
            }
        }
    }
}

bool sinEnlaces(const fs::path& raiz, const fs::path& ruta) {
    fs::path p = raiz;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
    for (const auto& pieza : ruta.lexically_relative(raiz)) {
        if (pieza == ".") continue;
        p /= pieza;
        if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
    }
    return true;
}

} // namespace brimharrow
