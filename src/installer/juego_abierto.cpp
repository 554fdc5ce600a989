// Whether the game of this install folder is running: the exact executable path against the
// platform's process list.

#include <algorithm>
#include <system_error>

#include "installer/instalador.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

bool Instalador::juegoAbierto() const {
    try {
        // The process list shows resolved paths, so a folder given through a symlink or as a
        // relative path is resolved the same way; the comparison itself stays exact.
        std::error_code ec;
        fs::path objetivo = fs::absolute(ejecutable(), ec);
        if (ec) return false;
        if (fs::path resuelto = fs::weakly_canonical(objetivo, ec); !ec) objetivo = std::move(resuelto);
        const std::string texto = objetivo.string();
        const auto enMarcha = plataforma::ejecutablesEnMarcha();
        return std::find(enMarcha.begin(), enMarcha.end(), texto) != enMarcha.end();
    } catch (...) {
        return false; // never a reason to block a run or a launch
    }
}

} // namespace brimharrow
