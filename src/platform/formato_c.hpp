#pragma once
// Numbers as text in the C locale, whatever locale the process runs under: console lines and
// command-line values must not change with the user's decimal separator.

#include <optional>
#include <string>

namespace brimharrow {

// printf-style formatting with the C locale's numeric rules.
std::string formatoC(const char* formato, ...) __attribute__((format(printf, 1, 2)));

// The number strtod reads in the C locale, only when it consumes the whole text and the text does
// not start with white space; none otherwise (including the empty text).
std::optional<double> numeroC(const std::string& texto);

} // namespace brimharrow
