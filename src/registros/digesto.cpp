#include "registros/digesto.hpp"

namespace brimharrow {

namespace {

// The value of each lowercase hex digit; 0xFF for every other byte.
constexpr auto valoresHex = [] {
    std::array<unsigned char, 256> t{};
    t.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'a' + 10);
    return t;
}();

constexpr char digitos[] = "0123456789abcdef";

} // namespace

std::optional<BytesDigesto> bytesDeHex(std::string_view h) {
    if (h.size() != 64) return std::nullopt;
    BytesDigesto r{};
    unsigned malos = 0; // any digit that is none sets the high bits: one test at the end
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned alto = valoresHex[static_cast<unsigned char>(h[2 * i])];
        const unsigned bajo = valoresHex[static_cast<unsigned char>(h[2 * i + 1])];
        malos |= alto | bajo;
        r[i] = static_cast<unsigned char>(alto << 4 | bajo);
    }
    if (malos & 0xF0) return std::nullopt;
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
