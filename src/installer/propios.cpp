/*
 * Measures what the game takes on disk, tells whether a folder holds an install, and opens or
 * locks that folder. Sizes add a walk of the game folder to a look at each state file, both made
 * from one open folder. Measuring and detection answer 0 or false on failure, while locking and
 * opening throw Fallo.
 */
#include "installer/propios.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "fallos/fallo.hpp"
#include "installer/arbol.hpp"
#include "installer/instalador.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

std::int64_t espacioDelEstado(const plataforma::Carpeta& carpeta) {
    std::int64_t total = 0;
    for (auto nombre : archivosDeEstado) {
        struct stat st {};
        // Looked up from the open folder's descriptor, without following a final link; a missing
        // file, a link or a folder adds nothing, so files of 100 and 50 bytes with the other two
        // missing give 150.
        if (::fstatat(carpeta.fd(), std::string(nombre).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

} // namespace

std::int64_t espacioDelJuego(const plataforma::Carpeta& carpeta) {
    return arbol::tamano(carpeta, std::string(carpetaDelJuego)) + espacioDelEstado(carpeta);
}

std::int64_t espacioDelJuego(const fs::path& carpeta) {
    const auto o = ocupacion(carpeta, true);
    return o.juego + o.estado;
}

Ocupacion ocupacion(const fs::path& carpeta, bool conJuego) {
    std::error_code ec;
    const auto abierta = plataforma::abrirDebajo(carpeta, {}, false, ec);
    if (!abierta) return {};
    return {conJuego ? arbol::tamano(abierta, std::string(carpetaDelJuego)) : 0, espacioDelEstado(abierta)};
}

bool tieneInstalacion(const fs::path& carpeta) {
    std::error_code ec;
    // The link itself is looked at, so even a dangling one counts as present; a failed look counts
    // as absent.
    if (fs::exists(fs::symlink_status(carpeta / carpetaDelJuego, ec))) return true;
    // A manifest or fingerprint cache alone does not make an install.
    for (auto nombre : {"instalado.json", "instalando.json"})
        if (fs::exists(fs::symlink_status(carpeta / nombre, ec))) return true;
    return false;
}

plataforma::Cerrojo tomarCerrojo(const fs::path& carpeta) {
    const fs::path archivo = carpeta / Instalador::archivoCerrojo;
    std::error_code ec;
    auto cerrojo = plataforma::Cerrojo::tomar(archivo, ec);
    // Tested before the general failure, or a lock held elsewhere would be reported as a disk
    // error.
    if (ec == std::errc::resource_unavailable_try_again) throw Fallo::enUso(carpeta);
    if (!cerrojo) throw Fallo::disco(archivo, ec);
    return std::move(*cerrojo);
}

plataforma::Carpeta abrirCarpeta(const fs::path& carpeta) {
    std::error_code ec;
    auto abierta = plataforma::abrirDebajo(carpeta, {}, false, ec);
    if (!abierta) throw Fallo::disco(carpeta, ec);
    return abierta;
}

} // namespace brimharrow
