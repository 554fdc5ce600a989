/*
 * Cuts a content into hashed blocks and converts the resulting index to and from its binary form.
 * bloquesDe reads the file piece by piece and asks Cortador how many bytes still belong to the
 * current block; those go into the SHA-256, and a cut closes the block and starts the next.
 * Cortador carries its state from call to call, so one object must be fed a single stream in
 * order. The encoder and decoder share one fixed layout, and the decoder checks it against the
 * size the caller expects.
 */
#include "registros/bloques.hpp"

#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "registros/fallo.hpp"
#include "registros/memoria_alineada.hpp"

namespace brimharrow::bloques {

namespace {

constexpr std::string_view kMarca = "BRHBLQ1\n";
// The mark, three u32 and two u64: 8 + 12 + 16 = 36 bytes. The offsets in decodificar follow this
// order.
constexpr std::size_t kCabecera = 8 + 4 * 3 + 8 * 2;
constexpr std::size_t kPorBloque = 4 + 32;
constexpr std::uint32_t kMinimoMenor = 4 * 1024;
constexpr std::uint32_t kMaximoMayor = 16 * 1024 * 1024;

// The gear table: 256 fixed pseudo-random words (splitmix64 from a fixed seed). Part of the index's
// format: changing it would change every boundary, so a new table would need a new mark.
constexpr std::array<std::uint64_t, 256> tablaGear() {
    std::array<std::uint64_t, 256> t{};
    std::uint64_t x = 0x42524d4841525257ULL; // "BRMHARRW"
    for (auto& v : t) {
        x += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        v = z ^ (z >> 31);
    }
    return t;
}
constexpr auto kGear = tablaGear();

// A boundary test on the top `bits` bits of the rolling value: they depend on the last 64 bytes.
constexpr std::uint64_t mascara(int bits) {
    // With 18 bits, about one position in 2^18 passes the test. Zero is handled apart because
    // shifting a 64-bit value by 64 is undefined.
    return bits <= 0 ? 0 : ~std::uint64_t{0} << (64 - bits);
}

void escribirU32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void escribirU64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Starts at the last byte, the most significant. The cast keeps bytes from 0x80 up from being
// sign-extended. The caller makes sure the range lies inside `s`.
std::uint64_t leerLE(std::string_view s, std::size_t desde, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[desde + static_cast<std::size_t>(i)]);
    return v;
}

struct Contexto {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    ~Contexto() { EVP_MD_CTX_free(c); }
    // Also restarts the context after a digest is finished, so one allocation serves every block.
    // A failed allocation shows up here, as a Fallo.
    void empezar() {
        if (!c || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) throw Fallo::otro("sha256 no disponible");
    }
};

} // namespace

bool Parametros::validos() const {
    return minimo >= kMinimoMenor && minimo <= medio && medio <= maximo && maximo <= kMaximoMayor &&
           std::has_single_bit(medio);
}

Cortador::Cortador(Parametros p) : p_(p) {
    // Normalised chunking: a stricter test before the expected size and a looser one after it, so
    // that blocks gather around `medio`.
    const int bits = std::countr_zero(p.medio);
    // For a `medio` of 65536, `bits` is 16: the strict mask tests 18 bits (one position in 262144)
    // and the loose one 14 (one in 16384).
    mascaraCorta_ = mascara(bits + 2);
    mascaraLarga_ = mascara(bits - 2);
}

// Length and rolling value persist between calls, so a block may span many pieces. A cut clears
// both, so the next block depends on nothing before it; that is what lets equal bytes give equal
// blocks at different offsets.
std::size_t Cortador::alimentar(const unsigned char* datos, std::size_t n, bool& corte) {
    corte = false;
    std::size_t i = 0;
    if (largo_ < p_.minimo) {
        // No boundary before the minimum. The rolling value depends only on the last 64 bytes (older
        // ones are shifted out), so only those of the skipped stretch are hashed: the same value
        // whatever the pieces the stream comes in.
        const std::size_t saltar = std::min<std::size_t>(n, p_.minimo - largo_);
        for (std::size_t k = saltar > 64 ? saltar - 64 : 0; k < saltar; ++k)
            h_ = (h_ << 1) + kGear[datos[k]];
        i = saltar;
        largo_ += static_cast<std::uint32_t>(saltar);
        if (largo_ < p_.minimo) return n;
    }
    for (; i < n; ++i) {
        h_ = (h_ << 1) + kGear[datos[i]];
        ++largo_;
        const std::uint64_t m = largo_ <= p_.medio ? mascaraCorta_ : mascaraLarga_;
        // The length test ends a block whose bytes never satisfy the mask.
        if ((h_ & m) == 0 || largo_ >= p_.maximo) {
            largo_ = 0;
            h_ = 0;
            corte = true;
            return i + 1;
        }
    }
    return n;
}

std::vector<Bloque> bloquesDe(int fd, const Parametros& p, std::stop_token parar) {
    constexpr std::size_t kTrozo = 1 << 20;
    // One 1 MiB buffer per thread, reused by later calls, so concurrent calls do not share it.
    thread_local const BuferAlineado bufer = buferAlineado(kTrozo);
    auto* const buffer = reinterpret_cast<unsigned char*>(bufer.get());
    Cortador cortador(p);
    Contexto ctx;
    ctx.empezar();
    std::vector<Bloque> r;
    Bloque actual;
    auto cerrar = [&] {
        unsigned int largo = 0;
        EVP_DigestFinal_ex(ctx.c, actual.sha.data(), &largo);
        r.push_back(actual);
        // The next block starts where this one ends: one at 0 of 70000 bytes is followed by one at
        // 70000.
        actual = Bloque{actual.desde + actual.largo, 0, {}};
        ctx.empezar();
    };
    for (off_t posicion = 0;;) {
        if (parar.stop_requested()) throw Cancelado{};
        // pread neither uses nor moves the descriptor's own position. A short read is fine, since
        // `posicion` advances by what actually arrived.
        const ssize_t n = ::pread(fd, buffer, kTrozo, posicion);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "bloques");
        if (n == 0) break;
        posicion += n;
        // A piece can hold several cuts. Each call consumes at least one byte, so the loop ends.
        for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
            bool corte = false;
            const std::size_t usados = cortador.alimentar(buffer + i, static_cast<std::size_t>(n) - i, corte);
            EVP_DigestUpdate(ctx.c, buffer + i, usados);
            actual.largo += static_cast<std::uint32_t>(usados);
            i += usados;
            if (corte) cerrar();
        }
    }
    // The tail has no boundary after it and may be shorter than `minimo`. An empty file gives no
    // blocks.
    if (actual.largo > 0) cerrar();
    return r;
}

std::string codificar(const Indice& indice) {
    std::string s(kMarca);
    s.reserve(kCabecera + indice.bloques.size() * kPorBloque);
    escribirU32(s, indice.parametros.minimo);
    escribirU32(s, indice.parametros.medio);
    escribirU32(s, indice.parametros.maximo);
    escribirU64(s, static_cast<std::uint64_t>(indice.tamano));
    escribirU64(s, indice.bloques.size());
    for (const auto& b : indice.bloques) {
        escribirU32(s, b.largo);
        s.append(reinterpret_cast<const char*>(b.sha.data()), b.sha.size());
    }
    return s;
}

std::optional<Indice> decodificar(std::string_view t, std::int64_t tamano) {
    if (tamano < 0 || t.size() < kCabecera || t.substr(0, kMarca.size()) != kMarca) return std::nullopt;
    Indice r;
    r.parametros.minimo = static_cast<std::uint32_t>(leerLE(t, 8, 4));
    r.parametros.medio = static_cast<std::uint32_t>(leerLE(t, 12, 4));
    r.parametros.maximo = static_cast<std::uint32_t>(leerLE(t, 16, 4));
    const std::uint64_t declarado = leerLE(t, 20, 8);
    const std::uint64_t n = leerLE(t, 28, 8);
    // Must precede the division below: a valid `minimo` is at least 4096, so it cannot be zero,
    // and the count stays small enough that multiplying it by the entry size cannot wrap. For
    // 100000 bytes and a `minimo` of 16384, at most 7 blocks pass.
    if (!r.parametros.validos() || declarado != static_cast<std::uint64_t>(tamano)) return std::nullopt;
    // Exactly the blocks it announces, and no more of them than the content can hold.
    if (n > static_cast<std::uint64_t>(tamano) / r.parametros.minimo + 1 ||
        t.size() != kCabecera + n * kPorBloque)
        return std::nullopt;
    r.tamano = tamano;
    r.bloques.reserve(n);
    std::int64_t desde = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::size_t en = kCabecera + k * kPorBloque;
        Bloque b;
        b.desde = desde;
        b.largo = static_cast<std::uint32_t>(leerLE(t, en, 4));
        const bool ultimo = k + 1 == n;
        if (b.largo == 0 || b.largo > r.parametros.maximo || (!ultimo && b.largo < r.parametros.minimo))
            return std::nullopt;
        // Subtracting cannot overflow, because `desde` never exceeds `tamano`.
        if (b.largo > tamano - desde) return std::nullopt;
        std::memcpy(b.sha.data(), t.data() + en + 4, b.sha.size());
        desde += b.largo;
        r.bloques.push_back(b);
    }
    // Catches blocks that end short of the content, including an index with no blocks for a
    // content that is not empty.
    if (desde != tamano) return std::nullopt;
    return r;
}

// Assumes the smallest `minimo` allowed, so it holds whatever valid parameters the index records:
// 4 MiB gives (1024 + 1) * 36 + 36 = 36936 bytes. A negative size counts as zero.
std::size_t largoMaximo(std::int64_t tamano) {
    return kCabecera +
           (static_cast<std::size_t>(std::max<std::int64_t>(tamano, 0)) / kMinimoMenor + 1) * kPorBloque;
}

} // namespace brimharrow::bloques
