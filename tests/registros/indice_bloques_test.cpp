// Block indexes: where the chunker cuts, how stable its boundaries are under edits, and the strict
// reading of the index's binary form.

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "registros/indice_bloques.hpp"

namespace brimharrow {
namespace {

using bloques::Bloque;
using bloques::Indice;
using bloques::Parametros;

// The same seed gives the same bytes on every run, so the size and reuse limits below are checked
// against fixed data.
std::string azar(std::size_t n, std::uint64_t semilla) {
    std::mt19937_64 g(semilla);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(g());
    return s;
}

// The blocks of `datos` fed to the chunker in pieces of the sizes `piezas` gives, cycling.
std::vector<std::pair<std::int64_t, std::uint32_t>> cortes(const std::string& datos, const Parametros& p,
                                                           std::vector<std::size_t> piezas = {}) {
    // With no sizes given, everything goes in as one piece. At least one size must be nonzero, or
    // the outer loop would never advance.
    if (piezas.empty()) piezas = {std::max<std::size_t>(datos.size(), 1)};
    std::vector<std::pair<std::int64_t, std::uint32_t>> r;
    bloques::Cortador c(p);
    std::int64_t inicio = 0;
    std::size_t i = 0, k = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(datos.data());
    while (i < datos.size()) {
        std::size_t pieza = std::min(piezas[k++ % piezas.size()], datos.size() - i);
        // One piece may hold several boundaries: alimentar says how many bytes it used and whether
        // a block ended there, and what is left of the piece is fed again.
        while (pieza > 0) {
            bool corte = false;
            const std::size_t usados = c.alimentar(d + i, pieza, corte);
            i += usados;
            pieza -= usados;
            if (corte) {
                // A block runs from the previous boundary to the bytes used so far: with inicio at
                // 70,000 and i at 100,000 it is {70000, 30000}.
                r.emplace_back(inicio, static_cast<std::uint32_t>(static_cast<std::int64_t>(i) - inicio));
                inicio = static_cast<std::int64_t>(i);
            }
        }
    }
    // What follows the last boundary is a block too, cut by the end of the data. When the data
    // ends right on a boundary, or is empty, nothing is added.
    if (static_cast<std::int64_t>(datos.size()) > inicio)
        r.emplace_back(inicio, static_cast<std::uint32_t>(static_cast<std::int64_t>(datos.size()) - inicio));
    return r;
}

// The blocks of `datos` written to a file and cut from it.
std::vector<Bloque> deArchivo(const std::string& datos, const Parametros& p = {}) {
    prueba::CarpetaTemporal tmp;
    prueba::escribir(tmp / "a", datos);
    const int fd = ::open((tmp / "a").c_str(), O_RDONLY);
    auto r = bloques::bloquesDe(fd, p);
    ::close(fd);
    return r;
}

// Digests without their positions: a block that moved still counts as known, and repeated blocks
// become one entry.
std::set<std::string> digestos(const std::vector<Bloque>& b) {
    std::set<std::string> r;
    for (const auto& x : b)
        r.insert(std::string(reinterpret_cast<const char*>(x.sha.data()), x.sha.size()));
    return r;
}

TEST(Bloques, LosCortesNoDependenDeComoLleganLosBytes) {
    const std::string datos = azar(3'000'000, 1);
    const Parametros p;
    const auto enUnaVez = cortes(datos, p);
    for (const auto& piezas :
         std::vector<std::vector<std::size_t>>{{1}, {63, 64, 65}, {4096}, {100'000, 7}}) {
        if (piezas == std::vector<std::size_t>{1}) {
            // Byte by byte over the first 400 KB only: the same boundaries there.
            const auto corto = cortes(datos.substr(0, 400'000), p, piezas);
            // The prefix is cut again in one piece rather than compared with enUnaVez, because its
            // last block ends at byte 400,000 and not at a boundary of the full content.
            const auto esperado = cortes(datos.substr(0, 400'000), p);
            EXPECT_EQ(corto, esperado);
            continue;
        }
        EXPECT_EQ(cortes(datos, p, piezas), enUnaVez) << piezas.size();
    }
    // The file reader gives the same blocks, each with its content's digest.
    const auto b = deArchivo(datos);
    ASSERT_EQ(b.size(), enUnaVez.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].desde, enUnaVez[i].first);
        EXPECT_EQ(b[i].largo, enUnaVez[i].second);
        bloques::Sha256 sha{};
        unsigned int n = 0;
        // The digest is computed here from the original bytes, so a wrong offset or length in the
        // reader would show up as well as a wrong hash.
        EVP_Digest(datos.data() + b[i].desde, b[i].largo, sha.data(), &n, EVP_sha256(), nullptr);
        EXPECT_EQ(b[i].sha, sha) << i;
    }
}

TEST(Bloques, TamanosEntreLosLimitesYAlrededorDelMedio) {
    for (const Parametros p : {Parametros{}, Parametros{4096, 16384, 65536}}) {
        const std::string datos = azar(8'000'000, 2);
        const auto c = cortes(datos, p);
        // The last block is left out: it ends where the data does and may be shorter than the
        // minimum.
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            EXPECT_GE(c[i].second, p.minimo) << i;
            EXPECT_LE(c[i].second, p.maximo) << i;
        }
        // The average is only held to a wide band. For a medio of 16384 it must lie between about
        // 9,830 and 26,214 bytes, which for 8,000,000 bytes means 306 to 813 blocks.
        const double medio = static_cast<double>(datos.size()) / static_cast<double>(c.size());
        EXPECT_GT(medio, 0.6 * p.medio) << p.medio;
        EXPECT_LT(medio, 1.6 * p.medio) << p.medio;
    }
    // Bytes that never make a boundary are cut at the maximum.
    const auto ceros = cortes(std::string(1'000'000, '\0'), Parametros{});
    EXPECT_EQ(ceros.front().second, Parametros{}.maximo);
    EXPECT_TRUE(cortes("", Parametros{}).empty());
    EXPECT_TRUE(deArchivo("").empty());
}

// An edit moves the boundaries near it and no others: almost every block of the old content is
// still a block of the new one.
TEST(Bloques, UnCambioSoloTocaLosBloquesDeAlrededor) {
    const std::string viejo = azar(6'000'000, 3);
    const auto antes = deArchivo(viejo);
    struct Caso {
        std::string nombre;
        std::string nuevo;
    };
    std::string cambiado = viejo;
    // Inverting every bit makes each byte of the range differ from the old one, so none of that
    // MiB can match by chance.
    for (std::size_t i = 3'000'000; i < 3'000'000 + 1'048'576; ++i)
        cambiado[i] = static_cast<char>(~cambiado[i]);
    const std::vector<Caso> casos = {
        {"un byte en medio", viejo.substr(0, 2'500'000) + "x" + viejo.substr(2'500'001)},
        {"un MiB cambiado en medio", cambiado},
        {"bytes insertados al principio", "nuevo comienzo" + viejo},
        {"bytes quitados en medio", viejo.substr(0, 1'000'000) + viejo.substr(1'000'500)},
        {"recortado al final", viejo.substr(0, 5'000'000)},
        {"crecido al final", viejo + azar(500'000, 4)},
        {"un trozo movido", viejo.substr(3'000'000) + viejo.substr(0, 3'000'000)},
    };
    const auto viejos = digestos(antes);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto despues = deArchivo(c.nuevo);
        std::int64_t nuevosBytes = 0;
        // Counts the bytes an update would lack: those of blocks whose digest the old content does
        // not have anywhere.
        for (const auto& b : despues)
            if (!viejos.contains(std::string(reinterpret_cast<const char*>(b.sha.data()), b.sha.size())))
                nuevosBytes += b.largo;
        // What changed, plus the blocks its edges fall in (a few maximum-size blocks at most).
        std::int64_t cambio = c.nombre == "un MiB cambiado en medio" ? 1'048'576 : 0;
        // The allowance is chosen by the case's name, so renaming a case in the table means
        // changing it here too.
        if (c.nombre == "crecido al final") cambio = 500'000;
        // The margin is four blocks of 256 KiB, 1,048,576 bytes. A one-byte change must stay
        // within that, the changed MiB within 2,097,152 and the grown file within 1,548,576;
        // boundaries that shifted all along the file would give nearly 6,000,000.
        EXPECT_LE(nuevosBytes, cambio + 4 * 256 * 1024) << nuevosBytes;
    }
}

TEST(Bloques, ElIndiceIdaYVuelta) {
    const std::string datos = azar(2'000'000, 5);
    Indice i{Parametros{}, static_cast<std::int64_t>(datos.size()), deArchivo(datos)};
    const std::string texto = bloques::codificar(i);
    // A fixed head of 36 bytes, then 36 for each block.
    EXPECT_EQ(texto.size(), 36u + 36u * i.bloques.size());
    // For 2,000,000 bytes the index must stay under 4,000, which leaves room for 110 blocks at
    // most (36 + 36 * 110 = 3,996).
    EXPECT_LT(texto.size(), datos.size() / 500) << "well under 0.2 % of the content";
    EXPECT_LE(texto.size(), bloques::largoMaximo(i.tamano));
    EXPECT_EQ(bloques::decodificar(texto, i.tamano), i);
    // Empty content has a valid index with no blocks, which is different from having no index.
    EXPECT_EQ(bloques::decodificar(bloques::codificar(Indice{Parametros{}, 0, {}}), 0),
              (Indice{Parametros{}, 0, {}}));
}

// Whatever is wrong with an index, it is not one: the update then fetches the whole file.
TEST(Bloques, UnIndiceMaloNoEsUnIndice) {
    const std::string datos = azar(1'000'000, 6);
    const Indice bueno{Parametros{}, static_cast<std::int64_t>(datos.size()), deArchivo(datos)};
    // The cases below alter bloques[1] as a middle block. With fewer than three it could be the
    // last one, which may be shorter than the minimum.
    ASSERT_GE(bueno.bloques.size(), 3u);
    const std::int64_t t = bueno.tamano;
    // Each change is made on a fresh copy of the good index and then encoded, so the text is well
    // formed and only the altered value is wrong.
    auto con = [&](auto cambiar) {
        Indice i = bueno;
        cambiar(i);
        return bloques::codificar(i);
    };
    const std::string texto = bloques::codificar(bueno);
    struct Caso {
        std::string nombre;
        std::string texto;
        std::int64_t tamano;
    };
    // The first cases damage the text itself or the size it is read against; those made with `con`
    // break one rule among the decoded values. The expected size comes from the caller, so even an
    // untouched text is refused when read for t + 1 bytes.
    const std::vector<Caso> casos = {
        {"vacío", "", t},
        {"otra marca", "BRHBLQ2\n" + texto.substr(8), t},
        {"truncado", texto.substr(0, texto.size() - 1), t},
        {"un byte de más", texto + "x", t},
        {"otro tamaño de contenido", texto, t + 1},
        {"huecos: los largos no llegan al tamaño", con([](Indice& i) { i.bloques.pop_back(); }), t},
        {"solapes: los largos pasan del tamaño",
         con([](Indice& i) { i.bloques.push_back(i.bloques.back()); }), t},
        {"un bloque vacío", con([](Indice& i) { i.bloques.back().largo = 0; }), t},
        {"un bloque mayor que el máximo",
         con([](Indice& i) { i.bloques[0].largo = i.parametros.maximo + 1; }), t},
        {"un bloque intermedio menor que el mínimo",
         con([](Indice& i) { i.bloques[1].largo = i.parametros.minimo - 1; }), t},
        {"medio que no es potencia de dos", con([](Indice& i) { i.parametros.medio = 60000; }), t},
        {"mínimo diminuto", con([](Indice& i) { i.parametros.minimo = 16; }), t},
        {"máximo enorme", con([](Indice& i) { i.parametros.maximo = 1u << 30; }), t},
        {"tamaño negativo", texto, -1},
    };
    for (const auto& c : casos)
        EXPECT_FALSE(bloques::decodificar(c.texto, c.tamano)) << c.nombre;
    // More blocks announced than the content could hold, with a body to match.
    std::string muchos = texto.substr(0, 28);
    // 100,000 blocks in 1,000,000 bytes would be 10 bytes each, far below the minimum.
    const std::uint64_t n = 100'000;
    // The count fills bytes 28 to 35 of the head, lowest byte first: 100,000 is 0x186a0, written
    // a0 86 01 and five zeros.
    for (int k = 0; k < 8; ++k)
        muchos.push_back(static_cast<char>((n >> (8 * k)) & 0xff));
    // The body has the 3,600,000 bytes the count calls for, so the text's length agrees with it
    // and cannot be the reason for the refusal.
    muchos += std::string(n * 36, '\x01');
    EXPECT_FALSE(bloques::decodificar(muchos, t));
}

} // namespace
} // namespace brimharrow
