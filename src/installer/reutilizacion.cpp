#include "installer/reutilizacion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "fallos/fallo.hpp"
#include "installer/ajustes.hpp"
#include "installer/corrida.hpp"
#include "installer/enlaces.hpp"
#include "installer/minusculas.hpp"
#include "installer/paralelo.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// The file name without its extension: what a moved or renamed file most likely still contains.
std::string nombreBase(std::string_view ruta) {
    std::string nombre(ruta.substr(ruta.find_last_of('/') + 1));
    auto punto = nombre.find_last_of('.');
    return punto == std::string::npos || punto == 0 ? nombre : nombre.substr(0, punto);
}

// Local files whose size is wanted, by size, in enumeration order. A file at a missing entry's own
// path (in any letter case) is no candidate: it is what the entry replaces.
std::map<std::int64_t, std::vector<std::string>>
buscarCandidatos(const fs::path& raiz, const fs::path& carpeta, const Entradas& faltan) {
    std::vector<std::int64_t> tamanos;
    tamanos.reserve(faltan.size());
    for (const ArchivoMan* a : faltan)
        tamanos.push_back(a->tamano);
    std::sort(tamanos.begin(), tamanos.end());
    tamanos.erase(std::unique(tamanos.begin(), tamanos.end()), tamanos.end());

    std::vector<std::pair<std::int64_t, std::string>> vistos;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::string rel = it->path().lexically_relative(carpeta).generic_string();
        if (it->path().filename().string().starts_with(Ajustes::prefijoTemporal)) {
            // A transfer's file left by a run that was killed: never reused, and no longer wanted.
            std::error_code ignorado;
            if (!it->is_directory(ignorado)) borrarDebajo(raiz, carpeta, rel);
            continue;
        }
        if (rel.ends_with(Ajustes::sufijoParte)) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        auto tamano = static_cast<std::int64_t>(it->file_size(e2));
        if (e2 || !std::binary_search(tamanos.begin(), tamanos.end(), tamano)) continue;
        vistos.emplace_back(tamano, std::move(rel));
    }
    std::map<std::int64_t, std::vector<std::string>> candidatos;
    if (vistos.empty()) return candidatos; // the usual case of a new install: no copy of every path
    std::set<std::string> conocidas;
    for (const ArchivoMan* a : faltan)
        conocidas.insert(minusculas(a->ruta.vista()));
    for (auto& [tamano, rel] : vistos)
        if (!conocidas.contains(minusculas(rel))) candidatos[tamano].push_back(std::move(rel));
    return candidatos;
}

// Copies the regular file `origen` (a final link not followed) to a new file `nombre` in the open
// folder. False when either cannot be opened or the copy fails.
bool copiarA(const fs::path& origen, const plataforma::Carpeta& carpeta, const std::string& nombre) {
    const int de = ::open(origen.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (de < 0) return false;
    struct stat st {};
    const int a = ::fstat(de, &st) == 0 && S_ISREG(st.st_mode)
                      ? ::openat(carpeta.fd(), nombre.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                      : -1;
    bool bien = a >= 0;
    for (off_t quedan = st.st_size; bien && quedan > 0;) {
        const ssize_t n = ::copy_file_range(de, nullptr, a, nullptr, static_cast<std::size_t>(quedan), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            bien = false; // shorter than it was, or a failure
        else
            quedan -= n;
    }
    // Executable bits follow the original, as a copy of it would.
    if (bien) bien = ::fchmod(a, st.st_mode & 0777) == 0;
    if (a >= 0 && ::close(a) != 0) bien = false;
    ::close(de);
    return bien;
}

} // namespace

Entradas Reutilizacion::reusar(Entradas faltan) const {
    if (faltan.empty()) return faltan; // an intact install: no need to walk the folder
    const fs::path carpeta = carpeta_.app();
    auto candidatos = buscarCandidatos(carpeta_.ruta(), carpeta, faltan);
    if (candidatos.empty()) return faltan;

    Memo memo;
    std::vector<std::optional<std::string>> encontrado(faltan.size());
    bool completo = enParalelo(
        faltan.size(), Ajustes::busquedasALaVez,
        [&](std::size_t k, std::stop_token alto) {
            const ArchivoMan& a = *faltan[k];
            auto it = candidatos.find(a.tamano);
            if (it == candidatos.end()) return;
            std::vector<std::string> orden = it->second;
            if (orden.size() >= 2) ordenarCandidatos(orden, nombreBase(a.ruta));
            for (const auto& c : orden) {
                if (alto.stop_requested()) return;
                auto h = memo.huella(carpeta / c);
                if (h && *h == a.sha256) {
                    encontrado[k] = c; // each job writes only its own slot
                    return;
                }
            }
        },
        parar_);
    if (!completo) throw Cancelado{};

    Entradas quedan;
    for (std::size_t k = 0; k < faltan.size(); ++k) {
        if (parar_.stop_requested()) throw Cancelado{};
        const ArchivoMan& a = *faltan[k];
        if (!encontrado[k]) {
            quedan.push_back(&a);
            continue;
        }
        const fs::path final = carpeta / a.ruta;
        const fs::path parte = carpeta / (a.ruta + Ajustes::sufijoParte);
        try {
            const plataforma::Carpeta suya = carpetaDe(carpeta_.ruta(), carpeta, a.ruta);
            despejar(suya, parte);
            borrarEn(suya, parte);
            if (!copiarA(carpeta / *encontrado[k], suya, parte.filename().string())) {
                borrarEn(suya, parte);
                quedan.push_back(&a);
                continue;
            }
            ponerEnSuSitio(suya, parte, final); // replaces the old file in one step
        } catch (const Fallo&) {
            quedan.push_back(&a); // fetched instead, and what fails there fails with its path
            continue;
        }
        corrida_.sumarEnSitio(a.tamano);
    }
    return quedan;
}

} // namespace brimharrow
