/*
 * Holds settings text as a list of raw lines and finds keys by rescanning that list on each call.
 * Nothing is indexed or interpreted beforehand, so comments and unknown lines pass through
 * untouched. Reading and changing a key share the same helpers for headers, keys and case folding,
 * so both recognise a line alike. Changes stay in memory until the caller takes texto() and stores
 * it.
 */
#include "gamesettings/ini.hpp"

#include <algorithm>
#include <cstddef>

namespace brimharrow {

namespace {

bool blanco(char c) {
    return c == ' ' || c == '\t';
}

std::string_view recortar(std::string_view s) {
    while (!s.empty() && blanco(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blanco(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII folding only: the game's section and key names are ASCII, and bytes above 0x7F are Latin-1
// characters that must not be touched by the C locale.
char minuscula(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool igualesSinMayusculas(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return minuscula(x) == minuscula(y); });
}

// Any line whose first non-blank is '[' ends the section before it, even when its closing bracket
// is missing.
bool esCabecera(std::string_view linea) {
    auto r = recortar(linea);
    return !r.empty() && r.front() == '[';
}

// The length test comes first, so front and back never see an empty view. For GAME_OPTION, 11
// characters, the trimmed line must have 13; blanks inside the brackets make it longer, and it
// does not match.
bool esCabeceraDe(std::string_view linea, std::string_view seccion) {
    auto r = recortar(linea);
    return r.size() == seccion.size() + 2 && r.front() == '[' && r.back() == ']' &&
           igualesSinMayusculas(r.substr(1, seccion.size()), seccion);
}

// The key of a key line (split at the first '='), or none for any other line.
std::optional<std::string_view> claveDe(std::string_view linea) {
    auto igual = linea.find('=');
    if (igual == std::string_view::npos) return std::nullopt;
    return recortar(linea.substr(0, igual));
}

} // namespace

Ini::Ini(std::string_view texto) {
    std::string linea;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') continue; // the LF ends it
        if (c == '\n') {
            lineas.push_back(std::move(linea));
            // A moved-from string has unspecified contents, so it is emptied before the next line.
            linea.clear();
        } else {
            linea += c;
        }
    }
    // What follows the last LF; when the text ends in LF this is an empty line, dropped below.
    lineas.push_back(std::move(linea));
    while (!lineas.empty() && lineas.back().empty())
        lineas.pop_back();
}

std::string Ini::texto() const {
    std::string s;
    for (const auto& l : lineas)
        s.append(l).append("\r\n");
    return lineas.empty() ? "\r\n" : s;
}

std::optional<std::string> Ini::valor(std::string_view seccion, std::string_view clave) const {
    bool dentro = false;
    for (const auto& l : lineas) {
        if (esCabecera(l)) {
            dentro = esCabeceraDe(l, seccion);
            continue;
        }
        if (!dentro) continue;
        auto k = claveDe(l);
        if (k && igualesSinMayusculas(*k, clave))
            return std::string(recortar(std::string_view(l).substr(l.find('=') + 1)));
    }
    return std::nullopt;
}

void Ini::poner(std::string_view seccion, std::string_view clave, std::string_view valor, bool reemplazar) {
    std::string nueva = std::string(clave) + "=" + std::string(valor);
    auto cabecera = std::find_if(lineas.begin(), lineas.end(),
                                 [&](const std::string& l) { return esCabeceraDe(l, seccion); });
    if (cabecera == lineas.end()) {
        lineas.push_back("[" + std::string(seccion) + "]");
        lineas.push_back(std::move(nueva));
        return;
    }
    for (auto it = cabecera + 1; it != lineas.end() && !esCabecera(*it); ++it) {
        auto k = claveDe(*it);
        if (k && igualesSinMayusculas(*k, clave)) {
            if (reemplazar) *it = std::move(nueva);
            return;
        }
    }
    // Lands directly under the header, so keys added in turn end up reversed: QuestLang, then
    // OtherLangQuest, leaves OtherLangQuest first.
    lineas.insert(cabecera + 1, std::move(nueva));
}

} // namespace brimharrow
