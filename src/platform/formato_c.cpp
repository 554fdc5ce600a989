#include "platform/formato_c.hpp"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace brimharrow {

namespace {
// Created once and never changed; null only if the C library cannot build "C", which it always can.
locale_t localeC() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Switches the calling thread to the C locale for its lifetime; other threads are unaffected.
class EnLocaleC {
  public:
    EnLocaleC() : anterior_(localeC() ? uselocale(localeC()) : static_cast<locale_t>(nullptr)) {}
    ~EnLocaleC() {
        if (anterior_) uselocale(anterior_);
    }
    EnLocaleC(const EnLocaleC&) = delete;
    EnLocaleC& operator=(const EnLocaleC&) = delete;

  private:
    locale_t anterior_;
};
} // namespace

std::string formatoC(const char* formato, ...) {
    EnLocaleC c;
    va_list args;
    va_start(args, formato);
    va_list copia;
    va_copy(copia, args);
    const int n = std::vsnprintf(nullptr, 0, formato, args);
    va_end(args);
    std::string texto;
    if (n > 0) {
        texto.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(texto.data(), texto.size(), formato, copia);
        texto.resize(static_cast<std::size_t>(n));
    }
    va_end(copia);
    return texto;
}

std::optional<double> numeroC(const std::string& texto) {
    EnLocaleC c;
    if (texto.empty() || std::isspace(static_cast<unsigned char>(texto.front()))) return std::nullopt;
    const char* inicio = texto.c_str();
    char* fin = nullptr;
    const double valor = std::strtod(inicio, &fin);
    // An embedded NUL would end strtod early; it is not a whole-text match either.
    if (fin != inicio + texto.size()) return std::nullopt;
    return valor;
}

} // namespace brimharrow
