/*
 * Sorts addresses into page files, browser links and refusals, and turns a page address into a
 * real file on disk. The path is cut into names, each name decoded and checked, and the joined
 * result resolved through links before it is tested against the root folder. Failures come back as
 * an empty optional. The MIME type and policy text are separate lookups that keep no changing
 * state.
 */
#include "shell/pagina.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "politica.hpp"

namespace fs = std::filesystem;

namespace brimharrow::pagina {

namespace {

std::string minusculas(std::string_view s) {
    std::string r(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which plain char can give for non-ASCII bytes.
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

bool empiezaCon(std::string_view s, std::string_view prefijo) {
    return s.substr(0, prefijo.size()) == prefijo;
}

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One path segment with its escapes decoded; none when an escape is broken.
std::optional<std::string> decodificar(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            r += s[i];
            continue;
        }
        // Both digits must exist: in "a%4" the escape starts at 1, and 1 + 2 reaches the size 3,
        // so it is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        int a = valorHex(s[i + 1]), b = valorHex(s[i + 2]);
        if (a < 0 || b < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        r += static_cast<char>(a * 16 + b);
        i += 2;
    }
    return r;
}

} // namespace

Destino destinoDe(std::string_view uri) {
    // The longest prefix tested has 22 characters, so lowering 32 is enough however long the
    // address is.
    const std::string u = minusculas(uri.substr(0, 32));
    if (empiezaCon(u, "brimharrow://lanzador/")) return Destino::pagina;
    if (empiezaCon(u, "http://") || empiezaCon(u, "https://")) return Destino::navegador;
    return Destino::ninguno;
}

std::optional<fs::path> archivoDe(const fs::path& ui, std::string_view uri) {
    constexpr std::string_view prefijo = "brimharrow://lanzador/";
    if (!empiezaCon(uri, prefijo)) return std::nullopt;
    std::string_view ruta = uri.substr(prefijo.size());
    ruta = ruta.substr(0, ruta.find_first_of("?#"));
    fs::path rel;
    while (true) {
        auto barra = ruta.find('/');
        // Decoding comes after the split, so "%2F" yields a slash inside a name, refused below,
        // instead of a new separator. An empty path, "a//b" and a trailing slash fail as empty
        // names.
        auto nombre = decodificar(ruta.substr(0, barra));
        if (!nombre || nombre->empty() || *nombre == "." || *nombre == ".." ||
            nombre->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return std::nullopt;
        rel /= *nombre;
        if (barra == std::string_view::npos) break;
        ruta.remove_prefix(barra + 1);
    }
    std::error_code ec;
    const fs::path raiz = fs::canonical(ui, ec);
    if (ec) return std::nullopt;
    // canonical needs the file to exist, so a missing one ends here as none.
    const fs::path archivo = fs::canonical(raiz / rel, ec);
    if (ec || !fs::is_regular_file(archivo, ec)) return std::nullopt;
    // A link inside the folder must not lead out of it.
    auto [fin, _] = std::mismatch(raiz.begin(), raiz.end(), archivo.begin(), archivo.end());
    // Paths compare by component: with root /a/ui, /a/ui2/x stops at "ui2" and is refused, though
    // a text prefix would match.
    if (fin != raiz.end()) return std::nullopt;
    return archivo;
}

std::string tipoDe(const fs::path& archivo) {
    static const std::map<std::string, std::string> tipos = {
        {".html", "text/html"},      {".htm", "text/html"},   {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},    {".json", "application/json"},
        {".svg", "image/svg+xml"},   {".png", "image/png"},   {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},     {".webp", "image/webp"}, {".gif", "image/gif"},
        {".ico", "image/x-icon"},    {".woff", "font/woff"},  {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},        {".otf", "font/otf"},    {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},       {".oga", "audio/ogg"},   {".wav", "audio/wav"},
        {".mp4", "video/mp4"},       {".webm", "video/webm"}, {".ogv", "video/ogg"},
        {".txt", "text/plain"},
    };
    // Only the last extension counts, in any case: "FOTO.PNG" finds ".png".
    auto it = tipos.find(minusculas(archivo.extension().string()));
    return it == tipos.end() ? "application/octet-stream" : it->second;
}

const std::string& politica() {
    static const std::string texto = std::string(politicaDelMeta) + "; frame-ancestors 'none'";
    return texto;
}

} // namespace brimharrow::pagina
