#pragma once
// The choice of mode from the command line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace brimharrow {

// Headless install run: `--prueba` CARPETA [IDIOMA], a repair run with `--reparar`, a download
// rate limit with `--limite MB/S`.
struct ModoPrueba {
    std::filesystem::path carpeta; // absolute: relative text is resolved against the working folder
    std::string idioma = "es";
    bool reparar = false;         // every file is hashed; the fingerprint cache is not trusted
    std::int64_t limite = 0;      // bytes per second for all downloads together; 0: none
    std::string avisoLimite = {}; // why a --limite given was not taken (the run goes on without one)
    bool operator==(const ModoPrueba&) const = default;
};

// Snapshot mode: `--captura` ARCHIVO [SEGUNDOS].
struct ModoCaptura {
    std::string archivo;
    double segundos = 12.0;
    bool operator==(const ModoCaptura&) const = default;
};

// The normal desktop application. `--guion` is read later by the application controller.
struct ModoEscritorio {
    bool operator==(const ModoEscritorio&) const = default;
};

// `--help` and `--version`: a text on standard output, exit 0.
struct ModoAyuda {
    bool operator==(const ModoAyuda&) const = default;
};
struct ModoVersion {
    bool operator==(const ModoVersion&) const = default;
};

using Modo = std::variant<ModoPrueba, ModoCaptura, ModoEscritorio, ModoAyuda, ModoVersion>;

// Scans the whole argument list, the program's own path included. Only the first occurrence of an
// option counts, and only when at least one argument follows it; `--prueba` is examined first and
// wins over everything else. `--reparar` anywhere (but in the IDIOMA slot right after CARPETA, which
// is always the language) makes the headless run a repair; `--limite` there, followed by megabytes
// per second (decimal, more than 0 and at most 10000), limits its downloads. Without a headless run, the
// first of
// `--help` and `--version` comes next, before `--captura`.
Modo elegirModo(const std::vector<std::string>& argumentos);
Modo elegirModo(int argc, const char* const* argv);

} // namespace brimharrow
