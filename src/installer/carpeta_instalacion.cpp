/*
 * Reads and changes the on-disk state of one install folder, asking the file system afresh on each
 * call instead of caching answers. Two marker files carry the state of a run: starting one removes
 * the finished marker and writes the in-progress one, and finishing takes two separate calls, one
 * to write the finished marker and one to drop the other. Between those two calls both files
 * exist, so the folder reports a version and an interrupted run at once. Queries turn failures
 * into an empty result, false or zero, while taking the lock, opening the folder and writing the
 * finished marker throw.
 */
#include "installer/carpeta_instalacion.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "fallos/fallo.hpp"
#include "gamesettings/idioma_del_juego.hpp"
#include "installer/ajustes.hpp"
#include "installer/arbol.hpp"
#include "installer/ejecutable_usuario.hpp"
#include "installer/estado_en_flujo.hpp"
#include "installer/versiones.hpp"
#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

std::optional<Marca> leerMarca(const fs::path& archivo) {
    auto texto = plataforma::leerEstado(archivo, Ajustes::limiteMarca);
    if (!texto) return std::nullopt;
    return decodificar<Marca>(*texto);
}

// The bundle version of the Info.plist file, read within its cap.
std::optional<std::string> versionDelBundle(const fs::path& infoPlist) {
    auto datos = plataforma::leerEstado(infoPlist, Ajustes::limiteAjustes);
    if (!datos) return std::nullopt;
    return versionDePlist(*datos);
}

// Sizes are looked up relative to the open folder, so they belong to that folder even if its path
// is renamed meanwhile. A missing file, a link or a failed lookup adds nothing, and the lock file
// is not in the list, so it is not counted.
std::int64_t espacioDelEstado(const plataforma::Carpeta& carpeta) {
    std::int64_t total = 0;
    for (auto nombre : CarpetaInstalacion::archivosDeEstado) {
        struct stat st {};
        if (::fstatat(carpeta.fd(), std::string(nombre).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

} // namespace

CarpetaInstalacion::CarpetaInstalacion(fs::path ruta, Juego juego)
    : ruta_(std::move(ruta)), juego_(std::move(juego)) {}

plataforma::Cerrojo CarpetaInstalacion::tomarCerrojo() const {
    const fs::path archivo = estado(archivoCerrojo);
    std::error_code ec;
    auto cerrojo = plataforma::Cerrojo::tomar(archivo, ec);
    // Must come before the general test below, which would otherwise report a folder in use as a
    // disk failure.
    if (ec == std::errc::resource_unavailable_try_again) throw Fallo::enUso(ruta_);
    if (!cerrojo) throw Fallo::disco(archivo, ec);
    return std::move(*cerrojo);
}

plataforma::Carpeta CarpetaInstalacion::abrir() const {
    std::error_code ec;
    auto abierta = plataforma::abrirDebajo(ruta_, {}, false, ec);
    if (!abierta) throw Fallo::disco(ruta_, ec);
    return abierta;
}

std::optional<std::string> CarpetaInstalacion::versionInstalada() const {
    if (!ejecutableParaUsuario(ejecutable())) return std::nullopt;
    // A completed run is required: a game copied in by hand has no marker.
    auto marca = leerMarca(estado(archivoMarca));
    if (!marca) return std::nullopt;
    // The bundle's own version wins over the marker's: with 1.3 in the bundle and 1.2 in the
    // marker the answer is 1.3. The marker's text serves only when the bundle gives none.
    if (auto v = versionDelBundle(app() / juego_.infoPlist)) return v;
    return marca->version;
}

bool CarpetaInstalacion::juegoPresente() const {
    std::error_code ec;
    return fs::exists(app(), ec);
}

bool CarpetaInstalacion::instalacionInterrumpida() const {
    std::error_code ec;
    return fs::exists(estado(archivoInstalando), ec);
}

bool CarpetaInstalacion::necesitaActualizar(const std::string& version) const {
    const auto instalada = versionInstalada();
    // False also covers a folder with no completed install, so it does not by itself mean the game
    // is current.
    if (!instalada) return false;
    // Up to date when either the bundle's own version or the marker's names the release.
    const auto marca = leerMarca(estado(archivoMarca));
    if (*instalada == version) return false;
    // The marker is read a second time here and may have gone since versionInstalada() read it;
    // the bundle's mismatch then decides alone.
    if (!marca) return true;
    return marca->version != version;
}

std::optional<std::string> CarpetaInstalacion::versionUnity() const {
    std::ifstream f(app() / juego_.datosMotor, std::ios::binary);
    if (!f) return std::nullopt;
    std::string bytes(ventanaUnity + margenUnity, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the window sets eofbit and failbit but not badbit, so it passes this
    // test and the buffer is cut to the bytes actually read.
    if (f.bad()) return std::nullopt; // a read error counts as no bytes
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    return versionUnityEn(bytes);
}

bool CarpetaInstalacion::tieneInstalacion() const {
    std::error_code ec;
    // The status of the link itself is used, so a dangling link at the game folder still counts as
    // something being there.
    if (fs::exists(fs::symlink_status(carpetaDelJuego(), ec))) return true;
    for (auto nombre : {archivoMarca, archivoInstalando})
        if (fs::exists(fs::symlink_status(estado(nombre), ec))) return true;
    return false;
}

bool CarpetaInstalacion::juegoAbierto() const {
    try {
        // The process list shows resolved paths, so a folder given through a symlink or as a
        // relative path is resolved the same way; the comparison itself stays exact.
        std::error_code ec;
        fs::path objetivo = fs::absolute(ejecutable(), ec);
        if (ec) return false;
        // If resolving fails, the absolute path is kept and compared as it is.
        if (fs::path resuelto = fs::weakly_canonical(objetivo, ec); !ec) objetivo = std::move(resuelto);
        const std::string texto = objetivo.string();
        const auto enMarcha = plataforma::ejecutablesEnMarcha();
        return std::find(enMarcha.begin(), enMarcha.end(), texto) != enMarcha.end();
    } catch (...) {
        return false; // never a reason to block a run or a launch
    }
}

void CarpetaInstalacion::empezarInstalacion() const {
    std::error_code ec;
    // With the marker gone first, versionInstalada() reports nothing while the game's files are
    // changing.
    fs::remove(estado(archivoMarca), ec);
    plataforma::escribirAtomico(estado(archivoInstalando), "{}");
}

void CarpetaInstalacion::marcarInstalada(const std::string& version) const {
    const std::string marca = codificar(Marca{version, fechaIso8601Ahora()});
    if (auto e = plataforma::escribirAtomico(estado(archivoMarca), marca))
        throw Fallo::disco(estado(archivoMarca), e);
}

void CarpetaInstalacion::instalacionTerminada() const {
    std::error_code ec;
    fs::remove(estado(archivoInstalando), ec);
}

std::optional<Huellas> CarpetaInstalacion::leerHuellas(const ListaArchivos* lista) const {
    // The qualification is needed: unqualified, the name would find this member and not the free
    // function.
    return brimharrow::leerHuellas(estado(archivoHuellas), lista);
}

std::error_code CarpetaInstalacion::escribirHuellas(const flujo::FuenteHuellas& fuente) const {
    // Written in pieces: the text of a game of many files is larger than the cache itself.
    return plataforma::escribirAtomico(estado(archivoHuellas), [&fuente](const plataforma::Salida& salida) {
        flujo::escribir(fuente, salida);
    });
}

std::int64_t CarpetaInstalacion::espacioLibre() const {
    std::error_code ec;
    fs::path p = fs::absolute(ruta_, ec);
    if (ec) p = ruta_;
    // Climbs to the nearest existing parent. For a missing /a/b the path goes from three
    // components to /a, then to /, where the count of one ends the loop; without that bound, the
    // root's parent being the root could loop forever.
    while (!fs::exists(p, ec) && std::distance(p.begin(), p.end()) >= 2)
        p = p.parent_path();
    auto libre = plataforma::espacioDisponible(p);
    return libre.value_or(0);
}

std::int64_t CarpetaInstalacion::espacioDelJuego(const plataforma::Carpeta& abierta) const {
    return arbol::tamano(abierta, juego_.carpeta) + espacioDelEstado(abierta);
}

std::int64_t CarpetaInstalacion::espacioDelJuego() const {
    const auto o = ocupacion(true);
    return o.juego + o.estado;
}

Ocupacion CarpetaInstalacion::ocupacion(bool conJuego) const {
    std::error_code ec;
    const auto abierta = plataforma::abrirDebajo(ruta_, {}, false, ec);
    if (!abierta) return {};
    return {conJuego ? arbol::tamano(abierta, juego_.carpeta) : 0, espacioDelEstado(abierta)};
}

void CarpetaInstalacion::ajustarJuego(const std::string& idioma) const {
    IdiomaDelJuego(juego_, ruta_).poner(idioma);
}

} // namespace brimharrow
