// Apart from the rest of the library: only a program that asks for its roots needs them linked in.
#include "firmas/raices.hpp"
#include "firmas/confianza.hpp"

namespace brimharrow::firmas {

Confianza Confianza::delProceso() {
    std::vector<ClavePublica> raices;
    // Checked when the build was configured: every one is a key.
    for (const auto& hex : clavesRaiz())
        if (auto c = ClavePublica::deHex(hex)) raices.push_back(*c);
    return Confianza(std::move(raices));
}

} // namespace brimharrow::firmas
