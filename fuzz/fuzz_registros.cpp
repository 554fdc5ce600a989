// The strict JSON decoders of the release documents and state files. The first byte picks the
// record; the rest is the document. A document that decodes must survive an encode/decode round
// trip unchanged, and encoding what was decoded again must give the same bytes.

#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "registros/registros.hpp"

using namespace brimharrow;
using fuzz::exigir;

namespace {

template <class T> void probar(std::string_view texto) {
    auto valor = decodificar<T>(texto);
    if (!valor) return;
    const std::string codificado = codificar(*valor);
    auto otra = decodificar<T>(codificado);
    exigir(otra.has_value(), "what was decoded does not decode again once encoded", codificado);
    exigir(*otra == *valor, "the encode/decode round trip changed the value", codificado);
    exigir(codificar(*otra) == codificado, "encoding is not stable", codificado);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n == 0) return 0;
    const std::string_view texto = fuzz::vista(datos + 1, n - 1);
    switch (datos[0] % 6) {
    case 0:
        probar<VersionSitio>(texto);
        break;
    case 1:
        probar<Manifiesto>(texto);
        break;
    case 2:
        probar<Novedades>(texto);
        break;
    case 3:
        probar<Marca>(texto);
        break;
    case 4:
        probar<Huellas>(texto);
        break;
    case 5:
        probar<ManifiestoGuardado>(texto);
        break;
    }
    return 0;
}
