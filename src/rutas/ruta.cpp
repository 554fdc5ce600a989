#include "rutas/ruta.hpp"

#include <cstring>

namespace brimharrow {

void Ruta::poner(std::string_view texto) {
    if (texto.empty()) return;
    char* p = new char[texto.size()];
    std::memcpy(p, texto.data(), texto.size());
    p_ = p;
    n_ = static_cast<std::uint32_t>(texto.size());
    propia_ = true;
}

void Ruta::tomar(Ruta& otra) noexcept {
    if (otra.propia_ || otra.n_ == 0) {
        p_ = otra.p_;
        n_ = otra.n_;
        propia_ = otra.propia_;
        otra.p_ = nullptr;
        otra.n_ = 0;
        otra.propia_ = false;
        return;
    }
    // One that refers is copied: the copy may outlive the list the other one refers to (out of
    // memory here ends the process, as any allocation in a move that cannot fail would).
    poner(otra.vista());
}

} // namespace brimharrow
