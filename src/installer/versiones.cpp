#include "installer/versiones.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace brimharrow {

namespace {

bool digito(char c) {
    return c >= '0' && c <= '9';
}

// Length of a match of [0-9]{4}\.[0-9]+\.[0-9]+[abfp][0-9]+ starting at `i`, or 0. Written by hand
// because the pattern is fixed and deterministic (digits, dots and the letter never overlap), so
// the greedy scan is exactly the regular expression's match; the data is bytes, and none of the
// pattern's characters can be part of a multi-byte UTF-8 sequence.
std::size_t versionEn(std::string_view s, std::size_t i) {
    const std::size_t inicio = i;
    auto digitos = [&] {
        std::size_t n = 0;
        while (i < s.size() && digito(s[i]))
            ++i, ++n;
        return n;
    };
    auto caracter = [&](std::string_view permitidos) {
        if (i >= s.size() || permitidos.find(s[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    for (int k = 0; k < 4; ++k)
        if (i >= s.size() || !digito(s[i++])) return 0;
    if (!caracter(".") || digitos() == 0 || !caracter(".") || digitos() == 0 || !caracter("abfp") ||
        digitos() == 0)
        return 0;
    return i - inicio;
}

} // namespace

std::optional<std::string> versionDePlist(std::string_view datos) {
    if (datos.empty() || datos.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t raiz = nullptr;
    plist_from_memory(datos.data(), static_cast<std::uint32_t>(datos.size()), &raiz);
    if (!raiz) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> guarda(raiz, plist_free);
    if (plist_get_node_type(raiz) != PLIST_DICT) return std::nullopt;
    plist_t nodo = plist_dict_get_item(raiz, "CFBundleShortVersionString");
    if (!nodo || plist_get_node_type(nodo) != PLIST_STRING) return std::nullopt;
    std::uint64_t largo = 0;
    const char* texto = plist_get_string_ptr(nodo, &largo);
    if (!texto) return std::nullopt;
    return std::string(texto, largo);
}

std::optional<std::string> versionUnityEn(std::string_view s) {
    s = s.substr(0, ventanaUnity + margenUnity);
    // Only a match that starts inside the window counts; the margin lets it run to its end.
    for (std::size_t i = 0; i < ventanaUnity && i < s.size(); ++i)
        if (std::size_t n = versionEn(s, i)) return std::string(s.substr(i, n));
    return std::nullopt;
}

} // namespace brimharrow
