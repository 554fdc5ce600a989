// The game's INI editor. Input: a flags byte, three length bytes, a section, a key and a value of
// those lengths, then the document.
// Any bytes: texto() gives the document back byte for byte, but with CR LF line breaks and no
// trailing empty lines, and reads back as the same lines. Then poner() on a well-formed name:
// valor() sees the new or kept value and every other line stays.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "gamesettings/ini.hpp"

using namespace brimharrow;
using fuzz::exigir;

namespace {

// CR LF becomes LF; a lone CR stays.
std::string sinCr(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
    return r;
}

std::string_view recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void probarTexto(std::string_view entrada, const Ini& ini) {
    const std::string salida = ini.texto();
    // Line breaks come out as CR LF, one after every line, so the text ends with one.
    exigir(salida.size() >= 2 && salida.ends_with("\r\n"), "texto() does not end with CR LF", salida);
    for (std::size_t i = 0; i < salida.size(); ++i)
        if (salida[i] == '\n') exigir(i > 0 && salida[i - 1] == '\r', "texto() has a bare LF", salida);
    // Every other byte is the input's, in order: the input with LF breaks and no trailing empty
    // lines, plus one break.
    std::string esperado = sinCr(entrada);
    while (!esperado.empty() && esperado.back() == '\n')
        esperado.pop_back();
    esperado += '\n';
    exigir(sinCr(salida) == esperado, "texto() lost or changed bytes", salida);
    exigir(Ini(salida) == ini, "texto() does not read back as the same lines", salida);
}

// A section and key poner() and valor() can agree on: one line, the key trimmed and not mistaken
// for a header, no '=' in it.
bool nombresUtiles(std::string_view seccion, std::string_view clave, std::string_view valor) {
    auto sinSalto = [](std::string_view s) { return s.find('\n') == std::string_view::npos; };
    return sinSalto(seccion) && sinSalto(clave) && sinSalto(valor) &&
           clave.find('=') == std::string_view::npos && recortar(clave) == clave && !clave.starts_with('[');
}

// `antes` is `despues` with some lines taken out.
bool quitandoLineas(const std::vector<std::string>& antes, const std::vector<std::string>& despues) {
    std::size_t j = 0;
    for (const auto& l : despues)
        if (j < antes.size() && antes[j] == l) ++j;
    return j == antes.size();
}

void probarPoner(const Ini& original, std::string_view seccion, std::string_view clave,
                 std::string_view valor, bool reemplazar) {
    if (!nombresUtiles(seccion, clave, valor)) return;
    const auto previo = original.valor(seccion, clave);
    Ini ini = original;
    ini.poner(seccion, clave, valor, reemplazar);
    const auto ahora = ini.valor(seccion, clave);
    exigir(ahora.has_value(), "valor() does not find the key just set");
    const std::string linea = std::string(clave) + "=" + std::string(valor);
    const std::size_t a = original.lineas.size(), d = ini.lineas.size();
    exigir(d >= a && d <= a + 2, "poner() added more than a header and a key");
    if (d > a) exigir(quitandoLineas(original.lineas, ini.lineas), "poner() changed lines it does not own");
    if (d == a) {
        // Key found in the section's first occurrence: rewritten or kept.
        std::size_t distintas = 0;
        for (std::size_t i = 0; i < a; ++i)
            if (original.lineas[i] != ini.lineas[i]) {
                ++distintas;
                exigir(reemplazar && ini.lineas[i] == linea, "poner() changed a line it should not");
            }
        exigir(distintas <= 1, "poner() changed more than one line");
        exigir(previo.has_value(), "poner() found a key valor() did not");
        exigir(reemplazar ? *ahora == recortar(valor) : *ahora == *previo,
               "valor() after poner() is not the one set");
    } else {
        exigir(*ahora == recortar(valor), "valor() after poner() is not the one added");
        exigir(std::count(ini.lineas.begin(), ini.lineas.end(), linea) >=
                   std::count(original.lineas.begin(), original.lineas.end(), linea) + 1,
               "poner() did not add the key line");
    }
    // Still text that reads back the same.
    exigir(Ini(ini.texto()) == ini, "the document after poner() does not read back");
}

// Key lines before the first header, or in another section after the last line, change nothing
// valor() reads in `seccion`.
void probarValor(const Ini& original, std::string_view seccion, std::string_view clave) {
    const std::string otra = "\x01otra";
    std::string minusculas(seccion);
    for (char& c : minusculas)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!nombresUtiles(seccion, clave, "") || minusculas == otra) return;
    const auto previo = original.valor(seccion, clave);
    const std::string linea = std::string(clave) + "=\x02";
    Ini antes = original;
    antes.lineas.insert(antes.lineas.begin(), linea);
    exigir(antes.valor(seccion, clave) == previo, "a key line before any header counts as in the section",
           linea);
    Ini despues = original;
    despues.lineas.push_back("[" + otra + "]");
    despues.lineas.push_back(linea);
    exigir(despues.valor(seccion, clave) == previo, "a key line of another section counts as in this one",
           linea);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n < 4) {
        const std::string_view texto = fuzz::vista(datos, n);
        probarTexto(texto, Ini(texto));
        return 0;
    }
    const bool reemplazar = datos[0] & 1;
    std::size_t largos[3] = {datos[1] % 16u, datos[2] % 16u, datos[3] % 32u};
    std::size_t pos = 4;
    std::string_view piezas[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t l = std::min(largos[i], n - pos);
        piezas[i] = fuzz::vista(datos + pos, l);
        pos += l;
    }
    const std::string_view texto = fuzz::vista(datos + pos, n - pos);
    const Ini ini(texto);
    probarTexto(texto, ini);
    probarValor(ini, piezas[0], piezas[1]);
    probarPoner(ini, piezas[0], piezas[1], piezas[2], reemplazar);
    return 0;
}
