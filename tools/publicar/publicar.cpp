/*
 * Turns a game folder into a tree of contents stored by digest, with block indexes beside the
 * large ones, a manifest, release notes and a version document. publicar takes an inventory,
 * stores and indexes each distinct content, and hands a new version document to escribirVersion,
 * which numbers it and signs it when there are keys. refirmar rewrites only that document, and
 * escribirIndices adds only missing indexes. Contents and indexes already in the tree are kept, so
 * publishing into it again adds just what is new.
 */
#include "publicar.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include <fcntl.h>

#include "firmado.hpp"
#include "platform/archivos.hpp"
#include "registros/huella.hpp"
#include "registros/indice_bloques.hpp"

namespace fs = std::filesystem;

namespace brimharrow::publicar {

namespace {

// Makes no folders, so crearCarpeta has to run first for the one that holds `archivo`.
void escribir(const fs::path& archivo, const std::string& contenido) {
    if (auto ec = plataforma::escribirAtomico(archivo, contenido))
        throw ErrorPublicar("cannot write " + archivo.string() + ": " + ec.message());
}

void crearCarpeta(const fs::path& carpeta) {
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec || !fs::is_directory(carpeta)) throw ErrorPublicar("cannot create the folder " + carpeta.string());
}

// Puts one content under its digest, as a copy of its own: a hard link would let a later in-place
// edit of the game folder change bytes that launchers already expect under that digest. The copy
// is hashed again before it is renamed into place, so a file that changed since the inventory is
// never served under the old digest. False when the content was already there.
bool guardarContenido(const fs::path& origen, const fs::path& destino) {
    std::error_code ec;
    // Contents are found by name alone: a file already there is neither copied nor hashed again.
    if (fs::is_regular_file(destino, ec)) return false;

    // The temporary sits in the destination's folder so that the rename stays within one file
    // system and puts the whole file in place at once. The process id keeps two runs apart, and a
    // leftover with the same id is overwritten by copy_file.
    fs::path temporal = destino;
    temporal += ".parte-" + std::to_string(::getpid());
    auto descartar = [&] {
        std::error_code ignorado;
        fs::remove(temporal, ignorado);
    };
    if (fs::copy_file(origen, temporal, fs::copy_options::overwrite_existing, ec)) {
        std::string huella;
        try {
            huella = huellaArchivo(temporal);
        } catch (const std::exception& e) {
            descartar();
            throw ErrorPublicar("cannot read the copy of " + origen.string() + ": " + e.what());
        }
        if (huella != destino.filename().string()) {
            descartar();
            throw ErrorPublicar(origen.string() + " changed while it was being published");
        }
        fs::rename(temporal, destino, ec);
    }
    // Reached with an error from either the copy or the rename, as both report through the same
    // ec.
    if (ec) {
        descartar();
        throw ErrorPublicar("cannot copy " + origen.string() + " to " + destino.string() + ": " +
                            ec.message());
    }
    return true;
}

fs::path rutaIndice(const fs::path& contenido) {
    fs::path indice = contenido;
    indice += std::string(bloques::sufijo);
    return indice;
}

// The block index of the content stored at `contenido`, written beside it when it is large enough and
// has none yet; cut from the stored copy itself, so it always describes the bytes served. True when
// it was written.
bool escribirIndice(const fs::path& contenido) {
    const fs::path indice = rutaIndice(contenido);
    std::error_code ec;
    const auto tamano = fs::file_size(contenido, ec);
    // The size limit is inclusive and must stay the same as the test in publicar. ec is looked at
    // first because a failed file_size returns no usable size.
    if (ec || static_cast<std::int64_t>(tamano) < bloques::tamanoMinimo || fs::exists(indice, ec))
        return false;
    const int fd = ::open(contenido.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ErrorPublicar("cannot read " + contenido.string() + ": " + std::strerror(errno));
    bloques::Indice i{bloques::Parametros{}, static_cast<std::int64_t>(tamano), {}};
    try {
        // A plain descriptor does not close itself when bloquesDe throws, so both ways out close
        // it.
        i.bloques = bloques::bloquesDe(fd, i.parametros);
    } catch (const std::exception& e) {
        ::close(fd);
        throw ErrorPublicar("cannot read " + contenido.string() + ": " + e.what());
    }
    ::close(fd);
    escribir(indice, bloques::codificar(i));
    return true;
}

std::vector<std::string> lineas(const fs::path& archivo) {
    auto texto = plataforma::leerArchivo(archivo);
    if (!texto) throw ErrorPublicar("cannot read the notes " + archivo.string());
    std::vector<std::string> r;
    std::size_t inicio = 0;
    // Blank lines inside the text are kept, but a final line break adds none. For "uno\r\ndos\n"
    // the first pass cuts 0 to 4 and drops the \r, the second cuts 5 to 8, and then inicio = 9
    // equals the size and ends the loop.
    while (inicio < texto->size()) {
        std::size_t fin = texto->find('\n', inicio);
        if (fin == std::string::npos) fin = texto->size();
        std::string linea = texto->substr(inicio, fin - inicio);
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        r.push_back(std::move(linea));
        inicio = fin + 1;
    }
    return r;
}

void actualizarNovedades(const Publicacion& p, const fs::path& archivo) {
    Novedades n;
    std::error_code ec;
    if (fs::exists(archivo, ec)) {
        auto texto = plataforma::leerArchivo(archivo);
        auto leidas = texto ? decodificar<Novedades>(*texto) : std::nullopt;
        // Rewriting a document we cannot read would lose the notes of every other version.
        if (!leidas)
            throw ErrorPublicar(archivo.string() + " is not a valid release notes document; left as it is");
        n = std::move(*leidas);
    }
    if (!n.versiones) n.versiones.emplace();
    // operator[] creates the entry of a new version and finds an existing one, so notes in a
    // language not given this time stay as they were.
    Version& v = (*n.versiones)[p.version];
    if (p.notasEs) v.es = lineas(*p.notasEs);
    if (p.notasEn) v.en = lineas(*p.notasEn);
    escribir(archivo, codificar(n));
}

} // namespace

// The version becomes the manifest's file name and part of its path, so a slash or a space must
// not get in. ASCII ranges keep the answer independent of the locale. "1.2.0-rc_1" passes; "1.2/3"
// and an empty text do not.
bool versionValida(const std::string& version) {
    if (version.empty()) return false;
    for (char c : version) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Resumen publicar(const Publicacion& p) {
    if (!versionValida(p.version))
        throw ErrorPublicar("invalid version (only letters, digits, '.', '_' and '-'): \"" + p.version +
                            "\"");
    std::error_code ec;
    if (!fs::is_directory(p.juego, ec)) throw ErrorPublicar("no game folder at " + p.juego.string());
    // Every option is checked before anything is written.
    const auto claves = leerClavesPrivadas(p.claves);
    if (p.caduca) comprobarFecha("--caduca", *p.caduca);
    for (const auto& e : p.espejos)
        comprobarEspejo(e);
    const Juego juego = Juego::brimharrow();

    Manifiesto m{p.version, ListaArchivos(inventario(p.juego)), std::nullopt};
    if (m.archivos.empty()) throw ErrorPublicar("the game folder has no files: " + p.juego.string());

    const fs::path descargas = p.salida / "descargas";
    crearCarpeta(descargas / "archivos");
    crearCarpeta(descargas / "manifiestos");

    // Contents first, then the manifest, the notes, and last the document that names the manifest.
    Resumen r;
    std::map<std::string, const ArchivoMan*> contenidos;
    for (const auto& a : m.archivos) {
        // Files with equal bytes share a digest and are stored once, from the first path listed,
        // while r.bytes counts each of them: two equal files of 10 bytes give one content and 20
        // bytes. The pointers refer into m.archivos, which must not change until the next loop
        // ends.
        contenidos.try_emplace(a.sha256, &a);
        r.bytes += a.tamano;
    }
    for (const auto& [sha, a] : contenidos) {
        const fs::path contenido = descargas / "archivos" / sha;
        if (guardarContenido(p.juego / a->ruta, contenido)) ++r.nuevos;
        if (escribirIndice(contenido)) ++r.indices;
        // The index the launcher will fetch is the one the manifest vouches for.
        const fs::path indice = rutaIndice(contenido);
        // Looks on disk instead of at escribirIndice's result, which is false for an index left by
        // an earlier run; that one has to enter the manifest too. m.indices must be complete
        // before m is encoded.
        if (a->tamano >= bloques::tamanoMinimo && fs::is_regular_file(indice, ec))
            m.indices[sha] = {huellaArchivo(indice), static_cast<std::int64_t>(fs::file_size(indice))};
    }
    r.archivos = m.archivos.size();

    const std::string nombre = p.version + ".json";
    // Encoded once, so the bytes written are the ones whose digest and size go into the version
    // document.
    const std::string textoManifiesto = codificar(m);
    escribir(descargas / "manifiestos" / nombre, textoManifiesto);
    if (p.notasEs || p.notasEn) actualizarNovedades(p, descargas / "novedades.json");

    // Starts empty, not from the document in place, so an expiry or mirrors not given this time
    // are gone, unlike in refirmar. The number still carries on, because escribirVersion reads the
    // old one.
    VersionSitio sitio;
    Plataforma plataforma{p.version, "/descargas/manifiestos/" + nombre, p.publicado, std::nullopt,
                          std::nullopt};
    plataforma.sha256 = huellaDeTexto(textoManifiesto);
    plataforma.tamano = static_cast<std::int64_t>(textoManifiesto.size());
    sitio.plataformas[juego.plataforma] = std::move(plataforma);
    sitio.caduca = p.caduca;
    if (!p.espejos.empty()) sitio.espejos = p.espejos;
    r.numero = escribirVersion(p.salida, juego, std::move(sitio), claves);
    return r;
}

std::int64_t refirmar(const fs::path& salida, const std::vector<fs::path>& archivos,
                      const std::optional<std::string>& caduca,
                      const std::optional<std::vector<std::string>>& espejos) {
    const auto claves = leerClavesPrivadas(archivos);
    if (caduca) comprobarFecha("--caduca", *caduca);
    if (espejos)
        for (const auto& e : *espejos)
            comprobarEspejo(e);
    const Juego juego = Juego::brimharrow();
    // The platform entries are left untouched, so the release keeps its manifest while
    // escribirVersion gives the document a new number.
    VersionSitio sitio = versionActual(salida, juego);
    if (caduca) sitio.caduca = caduca;
    // A list given empty removes the mirrors; an absent one keeps them.
    if (espejos) sitio.espejos = espejos->empty() ? std::nullopt : espejos;
    return escribirVersion(salida, juego, std::move(sitio), claves);
}

std::size_t escribirIndices(const fs::path& salida) {
    const fs::path archivos = salida / "descargas" / "archivos";
    std::error_code ec;
    if (!fs::is_directory(archivos, ec)) throw ErrorPublicar("no published contents in " + archivos.string());
    std::size_t n = 0;
    // increment(ec) reports a failure instead of throwing; the loop stops on it, and the check
    // after the loop tells that from a normal end.
    for (fs::directory_iterator it(archivos, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        // Indexes and temporaries share this folder, but what they append to the digest makes
        // their names longer than 64 characters, so they are not indexed themselves.
        const bool digesto =
            nombre.size() == 64 && nombre.find_first_not_of("0123456789abcdef") == std::string::npos;
        // A separate error, so that an entry that cannot be examined is skipped without ending the
        // walk.
        std::error_code e2;
        if (digesto && it->is_regular_file(e2) && escribirIndice(it->path())) ++n;
    }
    if (ec) throw ErrorPublicar("cannot walk " + archivos.string() + ": " + ec.message());
    return n;
}

} // namespace brimharrow::publicar
