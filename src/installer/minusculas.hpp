#pragma once

#include <string>
#include <string_view>

namespace brimharrow {

// ASCII lower case: paths and names of the game's files are compared without case, as the file
// systems the game was made for do; the engine's names never need Unicode case folding.
inline void minusculasEn(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
inline std::string minusculas(std::string s) {
    minusculasEn(s);
    return s;
}
inline std::string minusculas(std::string_view s) {
    return minusculas(std::string(s));
}

} // namespace brimharrow
