#include "rutas/textos.hpp"

#include <algorithm>
#include <cstring>

namespace brimharrow {

namespace {
constexpr std::size_t bloqueMaximo = 1u << 20;
}

void Textos::nuevoBloque(std::size_t minimo) {
    const std::size_t tamano = std::max(minimo, siguiente_);
    // Fresh pages, untouched until written: a block larger than its texts costs address space only.
    bloques_.push_back(std::make_unique_for_overwrite<char[]>(tamano));
    libre_ = bloques_.back().get();
    quedan_ = tamano;
    siguiente_ = std::min(bloqueMaximo, siguiente_ * 2);
}

std::string_view Textos::guardar(std::string_view texto) {
    if (texto.empty()) return {};
    if (texto.size() > quedan_) nuevoBloque(texto.size());
    char* destino = libre_;
    std::memcpy(destino, texto.data(), texto.size());
    libre_ += texto.size();
    quedan_ -= texto.size();
    return {destino, texto.size()};
}

void Textos::vaciar() {
    bloques_.clear();
    libre_ = nullptr;
    quedan_ = 0;
    siguiente_ = 4096;
}

} // namespace brimharrow
