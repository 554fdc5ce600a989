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

// The Content-Security-Policy header sent with every page file: the policy of the page's own <meta>
// tag (its files and inline data images, nothing from anywhere else), and no framing, which only a
// header can say.
const std::string& politica();

} // namespace brimharrow::pagina
