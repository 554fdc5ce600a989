#pragma once
// One look at every path of the release: one metadata call per file and per folder, each relative to
// a folder opened on the way without following links. What it finds serves the link sweep, the
// comparison with the fingerprint cache and the cache's update, so a run that has nothing to do
// looks at each file once.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "registros/registros.hpp"

namespace brimharrow {

// A regular file as stat saw it: size, modification time (seconds since 1970, nanoseconds / 1e9
// added) and permission bits.
struct EstadoArchivo {
    std::int64_t tamano = 0;
    double mtime = 0;
    unsigned modo = 0;
};

// What `st` (of a regular file) says.
EstadoArchivo estadoDe(const struct stat& st);

// Of a regular file only: none for anything else at the path (a final link is not followed).
std::optional<EstadoArchivo> estadoArchivo(const std::filesystem::path& ruta);

// Whether a file is as the fingerprint cache saw it (same size and modification time): then it still
// holds the content the cache recorded.
bool comoSeVio(std::int64_t tamano, double mtime, const EstadoArchivo& ahora);
inline bool comoSeVio(const Huellas::Vista& visto, const EstadoArchivo& ahora) {
    return comoSeVio(visto.t(), visto.m(), ahora);
}

struct Barrido {
    // Per path, in the order given: the regular file standing there, none for anything else
    // (missing, a folder, a link, a FIFO, or a folder on the way that is not one).
    std::vector<std::optional<EstadoArchivo>> archivos;
    // A symbolic link stood at one of the paths or at one of their folders below `raiz`.
    bool enlaces = false;
};

// Looks at `raiz`/`base`/`ruta` for every path, and at every folder on the way below `raiz` once.
// `quitar`: a link found there is removed (the link itself, never what it points to), so that what
// the release puts there is created as a real file or folder; otherwise it is only reported. `raiz`
// itself is taken as it is. Paths are relative, '/'-separated, without "." or ".." segments; a path
// that is not is reported as nothing there. Errors count as nothing there.
Barrido barrer(const std::filesystem::path& raiz, std::string_view base,
               const std::vector<std::string_view>& rutas, bool quitar);
// The same for the paths of `lista`, then those of `mas`: their looks in that order.
Barrido barrer(const std::filesystem::path& raiz, std::string_view base, const ListaArchivos& lista,
               const std::vector<std::string_view>& mas, bool quitar);

} // namespace brimharrow
