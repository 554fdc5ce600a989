#include "troceo/cortador.hpp"

#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "fallos/fallo.hpp"
#include "memoria/bufer_alineado.hpp"

namespace brimharrow::bloques {

namespace {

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
    return bits <= 0 ? 0 : ~std::uint64_t{0} << (64 - bits);
}

struct Contexto {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    ~Contexto() { EVP_MD_CTX_free(c); }
    void empezar() {
        if (!c || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) throw Fallo::otro("sha256 no disponible");
    }
};

} // namespace

bool Parametros::validos() const {
    return minimo >= minimoPosible && minimo <= medio && medio <= maximo && maximo <= maximoPosible &&
           std::has_single_bit(medio);
}

Cortador::Cortador(Parametros p) : p_(p) {
    // Normalised chunking: a stricter test before the expected size and a looser one after it, so
    // that blocks gather around `medio`.
    const int bits = std::countr_zero(p.medio);
    mascaraCorta_ = mascara(bits + 2);
    mascaraLarga_ = mascara(bits - 2);
}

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
        actual = Bloque{actual.desde + actual.largo, 0, {}};
        ctx.empezar();
    };
    for (off_t posicion = 0;;) {
        if (parar.stop_requested()) throw Cancelado{};
        const ssize_t n = ::pread(fd, buffer, kTrozo, posicion);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "bloques");
        if (n == 0) break;
        posicion += n;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
            bool corte = false;
            const std::size_t usados = cortador.alimentar(buffer + i, static_cast<std::size_t>(n) - i, corte);
            EVP_DigestUpdate(ctx.c, buffer + i, usados);
            actual.largo += static_cast<std::uint32_t>(usados);
            i += usados;
            if (corte) cerrar();
        }
    }
    if (actual.largo > 0) cerrar();
    return r;
}

} // namespace brimharrow::bloques
