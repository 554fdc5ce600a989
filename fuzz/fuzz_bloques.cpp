// The block index's strict reader. The first 8 bytes give the content's size; the rest is the index.
// An index that is read must describe that content exactly (blocks in order, without gaps or
// overlaps, within the recorded bounds) and be written back to the very same bytes.

#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "registros/indice_bloques.hpp"

using namespace brimharrow;
using fuzz::exigir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n < 8) return 0;
    std::int64_t tamano = 0;
    for (int i = 7; i >= 0; --i)
        tamano = (tamano << 8) | datos[i];
    const std::string_view texto = fuzz::vista(datos + 8, n - 8);
    auto indice = bloques::decodificar(texto, tamano);
    if (!indice) return 0;
    exigir(indice->tamano == tamano, "the index is of another size");
    exigir(indice->parametros.validos(), "parameters out of bounds were taken");
    exigir(texto.size() <= bloques::largoMaximo(tamano),
           "an index longer than any content of its size allows");
    std::int64_t desde = 0;
    for (std::size_t i = 0; i < indice->bloques.size(); ++i) {
        const auto& b = indice->bloques[i];
        exigir(b.desde == desde, "a gap or an overlap between blocks");
        exigir(b.largo >= 1 && b.largo <= indice->parametros.maximo, "a block past the maximum");
        exigir(i + 1 == indice->bloques.size() || b.largo >= indice->parametros.minimo,
               "a short block inside");
        desde += b.largo;
    }
    exigir(desde == tamano, "the blocks do not cover the content");
    exigir(bloques::codificar(*indice) == texto, "writing the index back changed its bytes");
    return 0;
}
