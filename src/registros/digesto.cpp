/*
 * Converts digests between hex text and bytes. The constructor chooses the form once, and only
 * text that hexDe() gives back exactly becomes bytes, so equal texts share one form and the
 * defaulted comparison of two digests holds.
 */
#include "registros/digesto.hpp"

namespace brimharrow {

namespace {

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr char digitos[] = "0123456789abcdef";

} // namespace

std::optional<BytesDigesto> bytesDeHex(std::string_view h) {
    if (h.size() != 64) return std::nullopt;
    BytesDigesto r{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int alto = valorHex(h[2 * i]), bajo = valorHex(h[2 * i + 1]);
        if (alto < 0 || bajo < 0) return std::nullopt;
        // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
        r[i] = static_cast<unsigned char>(alto << 4 | bajo);
    }
    return r;
}

void hexDe(const BytesDigesto& bytes, char* destino) {
    for (std::size_t i = 0; i < 32; ++i) {
        destino[2 * i] = digitos[bytes[i] >> 4];
        destino[2 * i + 1] = digitos[bytes[i] & 0xf];
    }
}

Digesto::Digesto(std::string_view texto) {
    if (auto b = bytesDeHex(texto))
        valor_ = *b;
    else
        valor_ = std::string(texto);
}

std::string Digesto::texto() const {
    if (const auto* b = bytes()) {
        std::string s(64, '0');
        hexDe(*b, s.data());
        return s;
    }
    return std::get<std::string>(valor_);
}

bool Digesto::operator==(std::string_view texto) const {
    if (const auto* b = bytes()) {
        if (texto.size() != 64) return false;
        // Built on the stack, with no allocation; it has no closing NUL, hence the explicit length
        // below.
        char hex[64];
        hexDe(*b, hex);
        return std::string_view(hex, 64) == texto;
    }
    return std::get<std::string>(valor_) == texto;
}

} // namespace brimharrow
