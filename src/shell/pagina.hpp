#pragma once
// The page's own address space: the web view reads the files of the "ui" folder through the
// "brimharrow" scheme and nothing else; every other address it is sent to is decided here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimharrow::pagina {

inline constexpr std::string_view esquema = "brimharrow";
// The page's address; its files live below "brimharrow://lanzador/".
inline constexpr std::string_view inicio = "brimharrow://lanzador/index.html";

// Where a navigation may go: shown in the launcher (a page file), handed to the player's browser
// (an http or https address), or nowhere.
enum class Destino { pagina, navegador, ninguno };
Destino destinoDe(std::string_view uri);

// The file of `ui` that a page address names: host "lanzador", a path of plain names (percent
// escapes decoded; no ".", "..", empty names, "/" or NUL inside a name), resolving, links followed,
// to a regular file inside `ui`. None for anything else.
std::optional<std::filesystem::path> archivoDe(const std::filesystem::path& ui, std::string_view uri);

// The MIME type for a file name's extension; "application/octet-stream" when unknown.
std::string tipoDe(const std::filesystem::path& archivo);

// The policy sent with every page file: the page may use its own files (and inline data images),
// nothing from anywhere else.
inline constexpr std::string_view politica =
    "default-src 'self'; img-src 'self' data:; media-src 'self' data:; font-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

} // namespace brimharrow::pagina
