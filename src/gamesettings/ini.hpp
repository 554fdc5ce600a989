#pragma once
// A line-preserving editor for the game's INI-style settings files: one key can be read or changed
// while every other line keeps its exact bytes. It knows nothing of the game's keys.
//
// Text is handled as raw bytes (the files are Latin-1), so every byte survives a round trip except
// that line breaks come back as CR LF and trailing empty lines are dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimharrow {

// The game keeps a few lines in its settings files: a larger file is not one of them, and is never
// read whole.
inline constexpr std::size_t limiteIni = 1u << 20;

struct Ini {
    // The document's lines, without terminators, in file order.
    std::vector<std::string> lineas;

    Ini() = default;
    // CR LF becomes LF (a lone CR stays), the text is split at every LF and empty lines at the end
    // are dropped. The empty text gives no lines.
    explicit Ini(std::string_view texto);

    // The lines joined with CR LF plus one final CR LF; an empty document gives a lone CR LF.
    std::string texto() const;

    // The trimmed value of the first key line matching `clave` in any occurrence of `seccion`.
    // Lines before the first header belong to no section. Names compare case-insensitively.
    std::optional<std::string> valor(std::string_view seccion, std::string_view clave) const;

    // Sets `clave` in the first occurrence of `seccion`. An existing key line is rewritten as
    // clave=valor only when `reemplazar`; a missing key goes right after the section header; a
    // missing section is appended at the end with the key. No other line changes.
    void poner(std::string_view seccion, std::string_view clave, std::string_view valor, bool reemplazar);

    bool operator==(const Ini&) const = default;
};

} // namespace brimharrow
