/*
 * Writes and reads the signed documents of a release tree, and checks the keys, dates and mirror
 * URLs that go into them. escribirVersion numbers, signs and stores a version document that names
 * the key list in place by digest. delegar replaces that list, so releases name the new one only
 * once escribirVersion runs again. Both keep their state in files under the output folder alone,
 * and both write signatures before the document they cover.
 */
#include "firmado.hpp"

#include <algorithm>

#include "firmas/confianza.hpp"
#include "platform/archivos.hpp"
#include "publicar.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow::publicar {

namespace {

void escribir(const fs::path& archivo, const std::string& contenido) {
    // The error is dropped here because a folder that could not be made shows up as a failed write
    // just below.
    std::error_code ec;
    fs::create_directories(archivo.parent_path(), ec);
    if (auto e = plataforma::escribirAtomico(archivo, contenido))
        throw ErrorPublicar("cannot write " + archivo.string() + ": " + e.message());
}

std::string leer(const fs::path& archivo) {
    auto texto = plataforma::leerArchivo(archivo);
    if (!texto) throw ErrorPublicar("cannot read " + archivo.string());
    return std::move(*texto);
}

// The key list releases name, which --delegar replaces; only the publisher reads it.
constexpr const char* listaEnUso = "descargas/claves.json";

fs::path rutaEn(const fs::path& salida, const std::string& relativa) {
    return salida / fs::path(relativa);
}

// The key list in place ("descargas/claves.json"), if any.
std::optional<std::string> listaActual(const fs::path& salida) {
    std::error_code ec;
    const fs::path archivo = rutaEn(salida, listaEnUso);
    // Having no list yet is normal, but one that exists and cannot be read throws in leer, so
    // delegar does not take it for a first list and lose its keys.
    if (!fs::exists(archivo, ec)) return std::nullopt;
    return leer(archivo);
}

} // namespace

std::vector<firmas::ClavePrivada> leerClavesPrivadas(const std::vector<fs::path>& archivos) {
    std::vector<firmas::ClavePrivada> r;
    for (const auto& a : archivos) {
        auto clave = firmas::ClavePrivada::dePem(leer(a));
        if (!clave)
            throw ErrorPublicar(a.string() + " is not an Ed25519 private key (make one with: openssl genpkey "
                                             "-algorithm ed25519 -out KEY.pem)");
        r.push_back(std::move(*clave));
    }
    return r;
}

firmas::ClavePublica leerClavePublica(const fs::path& archivo) {
    auto clave = firmas::ClavePublica::dePem(leer(archivo));
    if (!clave)
        throw ErrorPublicar(archivo.string() +
                            " is not an Ed25519 public key (make one with: openssl pkey -in "
                            "KEY.pem -pubout -out KEY.pub)");
    return *clave;
}

void comprobarFecha(const std::string& opcion, const std::string& fecha) {
    if (!instanteIso8601(fecha))
        throw ErrorPublicar(opcion + " takes an ISO 8601 UTC date such as 2027-02-01T00:00:00Z, not \"" +
                            fecha + "\"");
}

void comprobarEspejo(const std::string& url) {
    const bool esquema = url.starts_with("https://") || url.starts_with("http://");
    const std::size_t host = url.find("://") + 3;
    if (!esquema || host >= url.size() || url[host] == '/' ||
        url.find_first_of(" \t\r\n") != std::string::npos)
        throw ErrorPublicar(
            "--espejo takes the base URL of a copy of the tree (http:// or https://), not \"" + url + "\"");
}

VersionSitio versionActual(const fs::path& salida, const Juego& juego) {
    const fs::path archivo = rutaEn(salida, juego.documentoVersion);
    auto sitio = decodificar<VersionSitio>(leer(archivo));
    if (!sitio) throw ErrorPublicar(archivo.string() + " is not a version document");
    return std::move(*sitio);
}

std::int64_t escribirVersion(const fs::path& salida, const Juego& juego, VersionSitio sitio,
                             const std::vector<firmas::ClavePrivada>& claves) {
    const fs::path archivo = rutaEn(salida, juego.documentoVersion);
    // A missing document leaves 0 here, so the first one gets number 1; with number 7 in place the
    // next is 8.
    std::int64_t anterior = 0;
    std::error_code ec;
    if (fs::exists(archivo, ec))
        if (auto texto = plataforma::leerArchivo(archivo))
            if (auto previo = decodificar<VersionSitio>(*texto); previo && previo->numero)
                anterior = *previo->numero;
    // Number and key list digest are set before encoding because the signatures cover the encoded
    // text. That same string is signed, hashed for the signatures' file name and written.
    sitio.numero = anterior + 1;
    if (auto lista = listaActual(salida)) sitio.claves = huellaDeTexto(*lista);
    const std::string texto = codificar(sitio);
    if (!claves.empty())
        escribir(rutaEn(salida, juego.carpetaFirmas + huellaDeTexto(texto)), firmas::firmar(texto, claves));
    escribir(archivo, texto);
    return *sitio.numero;
}

std::int64_t delegar(const fs::path& salida, const Juego& juego, const firmas::ClavePrivada& raiz,
                     const firmas::ClavePublica& clave, const std::string& hasta) {
    comprobarFecha("--hasta", hasta);
    ListaClaves lista;
    if (auto texto = listaActual(salida)) {
        auto previa = decodificar<ListaClaves>(*texto);
        if (!previa) throw ErrorPublicar(rutaEn(salida, listaEnUso).string() + " is not a key list");
        lista.numero = previa->numero;
        // Keys still valid stay, so a release signed by the previous online key keeps being accepted
        // while the new one takes over.
        const auto ahora = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        // The key being delegated is skipped so that it ends up with one entry, carrying the new
        // date. A date that does not parse compares below any instant and is dropped like an
        // expired one. With A expired, B valid and C delegated again, the list becomes B, C.
        for (auto& c : previa->claves)
            if (c.clave != clave.hex() && instanteIso8601(c.hasta) > ahora)
                lista.claves.push_back(std::move(c));
    }
    lista.numero += 1;
    lista.claves.push_back({clave.hex(), hasta});
    const std::string texto = codificar(lista);
    const std::string nombre = juego.carpetaClaves + huellaDeTexto(texto);
    escribir(rutaEn(salida, firmas::archivoDeFirmas(nombre)), firmas::firmar(texto, {raiz}));
    escribir(rutaEn(salida, nombre), texto);
    // This goes last: escribirVersion takes the digest from here, so by then the signatures and
    // the copy named by that digest are in place.
    escribir(rutaEn(salida, listaEnUso), texto);
    return lista.numero;
}

} // namespace brimharrow::publicar
