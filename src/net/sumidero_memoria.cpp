#include "net/sumidero_memoria.hpp"

#include <algorithm>

#include "net/peticion.hpp"

namespace brimharrow {

void SumideroMemoria::ajustar(Peticion& p) {
    p.limite = std::min(p.limite, limite_);
    cuerpo_.clear();
}

} // namespace brimharrow
