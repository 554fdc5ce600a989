#pragma once
// A content digest as a release lists it. The common form, 64 lowercase hex digits, is held as its 32
// bytes; any other text (which no valid release has, but a document may hold until it is checked) is
// held as it came. Either way it compares and comes back as the same text.

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace brimharrow {

using BytesDigesto = std::array<unsigned char, 32>;

// 64 lowercase hex digits as their 32 bytes; none for any other text (upper case too: its text
// would not come back the same).
std::optional<BytesDigesto> bytesDeHex(std::string_view texto);
// The 64 lowercase hex digits of `bytes`, written to `destino`.
void hexDe(const BytesDigesto& bytes, char* destino);

class Digesto {
  public:
    Digesto() = default;
    Digesto(std::string_view texto);
    Digesto(const std::string& texto) : Digesto(std::string_view(texto)) {}
    Digesto(const char* texto) : Digesto(std::string_view(texto)) {}

    std::string texto() const;
    operator std::string() const { return texto(); }
    // Its 32 bytes when it is 64 lowercase hex digits.
    const BytesDigesto* bytes() const { return std::get_if<BytesDigesto>(&valor_); }

    bool operator==(const Digesto& otro) const = default;
    bool operator==(std::string_view texto) const;
    bool operator==(const std::string& texto) const { return *this == std::string_view(texto); }
    bool operator==(const char* texto) const { return *this == std::string_view(texto); }

    friend std::ostream& operator<<(std::ostream& os, const Digesto& d) { return os << d.texto(); }

  private:
    std::variant<std::string, BytesDigesto> valor_;
};

} // namespace brimharrow
