// The remote catalog: the current release's manifest, validated, cached in the install folder.

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

#include "installer/catalogo.hpp"

#include "installer/ajustes.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/comprobacion_firmas.hpp"
#include "installer/estado_en_flujo.hpp"
#include "net/documento.hpp"
#include "net/etapa_huella.hpp"
#include "net/peticion.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_archivo.hpp"
#include "net/sumidero_memoria.hpp"
#include "platform/archivos.hpp"
#include "registros/flujo.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

struct BorrarUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, BorrarUrl>;

struct Parte {
    char* texto = nullptr;
    ~Parte() { curl_free(texto); }
};

// The manifest's URL on the server `raiz`: path and query from `manifiesto`, scheme, host and port
// from `raiz`. `manifiesto` must be an absolute URL or an absolute path; a relative path
// has nothing to be resolved against, so it gives none.
std::optional<std::string> urlManifiesto(const std::string& raiz, const std::string& manifiesto) {
    constexpr unsigned banderas = CURLU_PATH_AS_IS; // the named path is used unchanged
    Url base(curl_url());
    if (!base || curl_url_set(base.get(), CURLUPART_URL, raiz.c_str(), 0) != CURLUE_OK) return std::nullopt;

    Url sola(curl_url());
    bool absoluta =
        sola && curl_url_set(sola.get(), CURLUPART_URL, manifiesto.c_str(), banderas) == CURLUE_OK;
    if (!absoluta && !manifiesto.starts_with('/')) return std::nullopt;

    // Resolved against `raiz`: an absolute path keeps its path and query, an absolute URL keeps
    // everything until scheme, host and port are put back below.
    Url u(curl_url_dup(base.get()));
    if (!u || curl_url_set(u.get(), CURLUPART_URL, manifiesto.c_str(), banderas) != CURLUE_OK)
        return std::nullopt;

    Parte esquema, host, puerto;
    if (curl_url_get(base.get(), CURLUPART_SCHEME, &esquema.texto, 0) != CURLUE_OK ||
        curl_url_get(base.get(), CURLUPART_HOST, &host.texto, 0) != CURLUE_OK)
        return std::nullopt;
    curl_url_get(base.get(), CURLUPART_PORT, &puerto.texto, 0); // none: the scheme's default
    if (curl_url_set(u.get(), CURLUPART_SCHEME, esquema.texto, 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_HOST, host.texto, 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_PORT, puerto.texto, 0) != CURLUE_OK)
        return std::nullopt;

    Parte texto;
    if (curl_url_get(u.get(), CURLUPART_URL, &texto.texto, 0) != CURLUE_OK) return std::nullopt;
    return std::string(texto.texto);
}

bool esHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name the installer uses for its own work beside the release's files: a release file with it
// would be overwritten by another's partial file or removed as a leftover transfer.
bool nombreDeTrabajo(std::string_view pieza) {
    return pieza.ends_with(Ajustes::sufijoParte) || pieza.starts_with(Ajustes::prefijoTemporal);
}

// A path the installer may join onto the game folder without leaving it, naming one file of its
// own, and a digest it can compare. Control characters (NUL above all, which ends a path early and
// would alias another entry) are never part of a release path.
bool entradaValida(const ArchivoMan& a) {
    if (a.ruta.starts_with('/')) return false;
    for (unsigned char c : a.ruta)
        if (c < 0x20 || c == 0x7f) return false;
    std::string_view resto = a.ruta;
    for (;;) {
        auto barra = resto.find('/');
        std::string_view pieza = resto.substr(0, barra);
        if (pieza.empty() || pieza == "." || pieza == ".." || nombreDeTrabajo(pieza)) return false;
        if (barra == std::string_view::npos) break;
        resto.remove_prefix(barra + 1);
    }
    if (a.sha256.bytes()) return true;
    const std::string h = a.sha256.texto();
    return h.size() == 64 && std::all_of(h.begin(), h.end(), esHex);
}

// Every entry valid, and the paths one tree: no path twice (the same file with two contents), none
// standing where another needs a folder ("x" and "x/y").
bool rutasValidas(const Manifiesto& m) {
    if (!std::all_of(m.archivos.begin(), m.archivos.end(), entradaValida)) return false;
    const OrdenDeRutas rutas(m.archivos);
    for (std::size_t k = 1; k < rutas.size(); ++k)
        if (rutas[k].ruta == rutas[k - 1].ruta) return false;
    // What a path's folders are depends on its folder alone, and the files of one folder usually come
    // one after another: a folder just looked at is not looked at again.
    std::string_view visto;
    for (const auto& a : m.archivos) {
        const std::string_view ruta = a.ruta;
        const std::string_view carpeta = ruta.substr(0, std::min(ruta.size(), ruta.rfind('/')));
        if (carpeta == ruta || carpeta == visto) continue;
        for (auto barra = ruta.find('/'); barra != std::string_view::npos; barra = ruta.find('/', barra + 1))
            if (rutas.contiene(ruta.substr(0, barra))) return false;
        visto = carpeta;
    }
    return true;
}

// Where the release's documents are read from: the release server, or a mirror of its tree.
struct Origen {
    std::string base;
    bool espejo = false;
};

std::string traer(const Servidor& servidor, const Origen& o, const std::string& relativa, std::size_t limite,
                  std::stop_token parar) {
    Peticion p;
    p.url = unirUrl(o.base, relativa);
    p.limite = limite;
    p.parar = parar;
    p.espejo = o.espejo;
    SumideroMemoria cuerpo(limite);
    pedirUnaVez(*servidor.red, std::move(p), cuerpo);
    return cuerpo.tomar();
}

// What the manifest's bytes must be: the digest and size the version document names, if it does.
struct Esperado {
    std::optional<std::string> sha256;
    std::optional<std::int64_t> tamano;
    bool firmado = false; // a mismatch is the publisher's word broken, not a server's fault
};

void comprobarBytes(const Esperado& e, const std::string& huella, std::int64_t tamano) {
    if ((e.sha256 && *e.sha256 != huella) || (e.tamano && *e.tamano != tamano)) {
        std::string texto = "manifiesto distinto del que nombra version.json";
        throw e.firmado ? Fallo::firma(std::move(texto)) : Fallo::red(std::move(texto));
    }
}

// The manifest at `url`. Its text goes to an unnamed file as it arrives, not into memory (at many
// thousand files it is larger than the list decoded from it): in the install folder when there is
// one, on the game's disk, or in the temporary folder; in memory when neither can hold such a file.
// Hashed on its way, so its bytes are checked against `esperado` before they are decoded.
std::optional<Manifiesto> manifiestoEn(const Servidor& servidor, const Origen& origen, const std::string& url,
                                       const std::optional<fs::path>& carpeta, const Esperado& esperado,
                                       std::stop_token parar) {
    Peticion p;
    p.url = url;
    p.limite = Ajustes::limiteLista;
    p.parar = parar;
    p.espejo = origen.espejo;
    std::error_code ec;
    const fs::path donde = carpeta && fs::is_directory(*carpeta, ec) ? *carpeta : fs::temp_directory_path(ec);
    const int fd = ec ? -1 : plataforma::archivoSinNombre(donde);
    if (fd >= 0) {
        struct Cerrar {
            int fd;
            ~Cerrar() { ::close(fd); }
        } cerrar{fd};
        try {
            SumideroArchivo texto(fd, nombreEnUrl(url));
            EtapaHuella huella(texto);
            pedirUnaVez(*servidor.red, p, huella);
            const off_t tamano = ::lseek(fd, 0, SEEK_CUR);
            comprobarBytes(esperado, huella.huella(), tamano);
            if (::lseek(fd, 0, SEEK_SET) == 0) return flujo::manifiesto(fd, Ajustes::limiteLista);
        } catch (const Fallo& f) {
            // A disk too full for the text still leaves memory for it.
            if (f.caso() != Fallo::Caso::disco) throw;
        }
    }
    // The text goes as soon as it is read: only the records stay.
    SumideroMemoria texto(Ajustes::limiteLista);
    pedirUnaVez(*servidor.red, p, texto);
    comprobarBytes(esperado, huellaDeTexto(texto.cuerpo()), static_cast<std::int64_t>(texto.cuerpo().size()));
    return decodificar<Manifiesto>(texto.cuerpo());
}

std::optional<Aceptado> leerAceptado(const std::optional<fs::path>& carpeta) {
    if (!carpeta) return std::nullopt;
    auto texto =
        plataforma::leerEstado(*carpeta / CarpetaInstalacion::archivoConfianza, Ajustes::limiteMarca);
    return texto ? decodificar<Aceptado>(*texto) : std::nullopt;
}

// The release as one source gives it.
VersionPublicada desde(const Servidor& servidor, const Juego& juego, const Origen& origen,
                       const std::optional<fs::path>& carpeta, bool leerCache, std::stop_token parar) {
    // A few platforms of a few lines each.
    const std::string cuerpo = traer(servidor, origen, juego.documentoVersion, 1u << 20, parar);
    ComprobacionFirmas firmas(servidor.confianza, juego, leerAceptado(carpeta));
    const auto ahora = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const VersionSitio sitio = firmas.comprobar(
        cuerpo,
        [&](const std::string& relativa, std::size_t limite) {
            try {
                return traer(servidor, origen, relativa, limite, parar);
            } catch (const Fallo& f) {
                // A signature that is not there is no network failure to wait out.
                if (f.sinConexion()) throw;
                throw Fallo::firma("falta " + relativa + " (" + f.detalle() + ")");
            }
        },
        ahora);

    const Fallo sinManifiesto = Fallo::red("version.json sin manifiesto");
    auto entrada = sitio.plataformas.find(juego.plataforma);
    if (entrada == sitio.plataformas.end() || !entrada->second.manifiesto) throw sinManifiesto;
    const Plataforma& plataforma = entrada->second;
    auto url = urlManifiesto(origen.base, *plataforma.manifiesto);
    if (!url) throw sinManifiesto;
    const Esperado esperado{plataforma.sha256, plataforma.tamano, servidor.confianza.exigeFirma()};

    // Without a publication stamp a release cannot be told from its successor: no caching then. The
    // manifest's digest, when named, is part of the key: another manifest under the same stamp is
    // another release.
    std::optional<std::string> clave;
    if (plataforma.publicado) {
        clave = plataforma.version + "|" + *plataforma.publicado + "|" + *url;
        if (plataforma.sha256) *clave += "|" + *plataforma.sha256;
    }
    std::optional<fs::path> cache;
    if (clave && carpeta) cache = *carpeta / CarpetaInstalacion::archivoManifiesto;
    const std::vector<std::string> espejos = sitio.espejos.value_or(std::vector<std::string>{});

    std::error_code ec;
    auto recordar = [&] {
        // Once the whole release passed: an older one is refused from now on.
        if (auto a = firmas.aceptado(); a && carpeta && fs::is_directory(*carpeta, ec))
            (void)plataforma::escribirAtomico(*carpeta / CarpetaInstalacion::archivoConfianza, codificar(*a));
    };
    decltype(Manifiesto::indices) anteriores;
    if (cache && leerCache) {
        auto guardado = leerManifiestoGuardado(*cache);
        // Checked again: the file sits in a folder anyone with access to the install can edit,
        // and its paths are joined onto the game folder. A bad copy is just fetched again.
        if (guardado && guardado->clave == *clave && rutasValidas(guardado->manifiesto)) {
            recordar();
            return {std::move(guardado->manifiesto), espejos, {}};
        }
        if (guardado) anteriores = std::move(guardado->manifiesto.indices);
    }

    auto manifiesto = manifiestoEn(servidor, origen, *url, carpeta, esperado, parar);
    if (!manifiesto) throw Fallo::red("manifiesto ilegible");
    // The release is one version: a manifest of another would install one and report the other.
    if (manifiesto->version != plataforma.version) {
        std::string texto = "el manifiesto es de otra versión que version.json";
        throw esperado.firmado ? Fallo::firma(std::move(texto)) : Fallo::red(std::move(texto));
    }
    if (!rutasValidas(*manifiesto)) throw Fallo::otro("ruta no válida en el manifiesto");

    if (cache && fs::is_directory(*carpeta, ec)) {
        // Through a temporary file, so a crash never leaves a truncated cache; failures only cost a
        // fetch next time.
        plataforma::escribirAtomico(
            *cache, [&](const plataforma::Salida& salida) { flujo::escribir(*clave, *manifiesto, salida); });
    }
    recordar();
    return {std::move(*manifiesto), espejos, std::move(anteriores)};
}

} // namespace

VersionPublicada versionPublicada(const Servidor& servidor, const Juego& juego,
                                  const std::optional<fs::path>& carpeta, bool leerCache,
                                  std::stop_token parar) {
    // The documents come from the release server. When it cannot be reached and releases are signed,
    // from a mirror: the player's own first, then those the last accepted release named. Unsigned, a
    // document of a mirror would be anybody's word.
    std::vector<Origen> origenes{{servidor.base, false}};
    if (servidor.confianza.exigeFirma()) {
        for (const auto& e : servidor.espejos)
            origenes.push_back({e, true});
        if (const auto a = leerAceptado(carpeta))
            for (const auto& e : a->espejos)
                origenes.push_back({e, true});
    }
    std::exception_ptr delServidor;
    for (const auto& o : origenes) {
        try {
            return desde(servidor, juego, o, carpeta, leerCache, parar);
        } catch (const Fallo& f) {
            // The server answered: what it said stands. Only its absence sends the search on.
            if (!o.espejo && !f.sinConexion()) throw;
            if (!delServidor) delServidor = std::current_exception();
        }
    }
    // No mirror had the release: the server's own failure is the one to wait out.
    std::rethrow_exception(delServidor);
}

Manifiesto manifiestoRemoto(const Servidor& servidor, const Juego& juego,
                            const std::optional<fs::path>& carpeta, bool leerCache, std::stop_token parar) {
    return versionPublicada(servidor, juego, carpeta, leerCache, parar).manifiesto;
}

} // namespace brimharrow
