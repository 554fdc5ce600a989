#include "installer/copia.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fallos/fallo.hpp"
#include "installer/arbol.hpp"
#include "installer/barrido.hpp"
#include "memoria/bufer_alineado.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

constexpr std::size_t tamanoBloque = 1u << 20;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// One running digest. It owns its context, hence no copies, and fin() ends it: nothing may be
// added afterwards. The 32 bytes come out as 64 hex digits.
struct Sha256 {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    Sha256() {
        if (!c || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) throw Fallo::otro("sha256 no disponible");
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256() { EVP_MD_CTX_free(c); }
    void sumar(const char* datos, std::size_t n) { EVP_DigestUpdate(c, datos, n); }
    std::string fin() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int largo = 0;
        EVP_DigestFinal_ex(c, md, &largo);
        return hex(md, largo);
    }
};

// A full disk and an exhausted quota both count as lack of space; any other errno is reported with
// the path. Callers pass errno at once, before another call can change it.
[[noreturn]] void fallar(const fs::path& ruta, int e) {
    if (e == ENOSPC || e == EDQUOT) throw Fallo::espacio(0, 0);
    throw Fallo::disco(ruta, std::error_code(e, std::generic_category()));
}

// Copies one open file to another, block by block; the digest of what was written when `sha`.
void copiarBytes(int de, int a, const fs::path& ruta, Sha256* sha,
                 const std::function<void(std::int64_t, bool)>& avance, std::stop_token parar) {
    const BuferAlineado bloque = buferAlineado(tamanoBloque);
    for (;;) {
        if (parar.stop_requested()) throw Cancelado();
        const ssize_t n = ::read(de, bloque.get(), tamanoBloque);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fallar(ruta, errno);
        if (n == 0) return;
        if (sha) sha->sumar(bloque.get(), static_cast<std::size_t>(n));
        for (ssize_t hecho = 0; hecho < n;) {
            const ssize_t w = ::write(a, bloque.get() + hecho, static_cast<std::size_t>(n - hecho));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) fallar(ruta, errno);
            hecho += w;
        }
        if (avance) avance(n, false);
    }
}

// The folder `rel` below the open folder `base`, one component at a time, never through a link.
plataforma::Carpeta abrirEn(const plataforma::Carpeta& base, const fs::path& rel) {
    // Starts from a duplicate, so `base` stays open for its owner while `actual` is replaced at
    // each step. An empty `rel`, the parent of a top-level entry, gives the duplicate itself.
    plataforma::Carpeta actual(::fcntl(base.fd(), F_DUPFD_CLOEXEC, 0));
    for (const auto& pieza : rel) {
        if (!actual) break;
        actual = plataforma::Carpeta(
            ::openat(actual.fd(), pieza.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return actual;
}

} // namespace

Copiado copiarJuego(const plataforma::Carpeta& origen, const Juego& juego, const plataforma::Carpeta& raiz,
                    const std::string& nombreRaiz, const Manifiesto& m, const Huellas& cache,
                    const std::function<void(std::int64_t, bool)>& avance, std::stop_token parar) {
    const std::string& nombre = juego.carpeta;
    // The release's paths are relative to the bundle, one level down the game folder.
    const std::string prefijoApp = juego.bundle + "/";
    std::map<std::string_view, const ArchivoMan*> listados;
    for (const auto& a : m.archivos)
        listados.emplace(a.ruta, &a);
    if (m.ejecutable) listados.emplace(m.ejecutable->ruta, &*m.ejecutable);

    if (!raiz) fallar(nombreRaiz, EBADF);
    Copiado copiado;
    std::error_code errorRecorrido;
    arbol::recorrer(
        origen, nombre,
        [&](const arbol::Elemento& e) {
            // Another file system mounted inside is not the game's (the caller refuses a move with one).
            if (e.montaje)
                throw Fallo::otro("hay otro sistema de archivos montado dentro del juego: " +
                                  e.relativa.string());
            const std::string rel = e.relativa.generic_string();
            const auto padre = abrirEn(raiz, e.relativa.parent_path());
            if (!padre) fallar(e.relativa, errno);
            const unsigned modo = e.st.st_mode & 07777;
            if (S_ISDIR(e.st.st_mode)) {
                if (::mkdirat(padre.fd(), e.nombre.c_str(), modo | 0700) != 0) fallar(e.relativa, errno);
                return;
            }
            if (!S_ISREG(e.st.st_mode)) return; // links and special files are not the game's

            const Descriptor de(
                ::openat(e.carpeta.fd(), e.nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (de.fd < 0) fallar(e.relativa, errno);
            const Descriptor a(::openat(padre.fd(), e.nombre.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (a.fd < 0) fallar(e.relativa, errno);

            // What the file should hold: the digest the source's cache saw it with when it still looks
            // as then (whatever release that was), else the manifest's.
            const std::string_view clave = std::string_view(rel).starts_with(prefijoApp)
                                               ? std::string_view(rel).substr(prefijoApp.size())
                                               : std::string_view();
            const ArchivoMan* listado = nullptr;
            if (!clave.empty())
                if (auto it = listados.find(clave); it != listados.end()) listado = it->second;
            auto visto = clave.empty() ? std::nullopt : cache.buscar(clave);
            if (visto && !comoSeVio(*visto, estadoDe(e.st))) visto.reset();
            std::optional<Sha256> sha;
            if (listado || visto) sha.emplace();
            copiarBytes(de.fd, a.fd, e.relativa, sha ? &*sha : nullptr, avance, parar);
            if (::fchmod(a.fd, modo) != 0) fallar(e.relativa, errno);
            if (avance) avance(0, true);
            if (!sha) return;

            const std::string obtenida = sha->fin();
            auto anotar = [&] {
                struct stat st {};
                if (::fstat(a.fd, &st) != 0) fallar(e.relativa, errno);
                const auto ahora = estadoDe(st);
                copiado.huellas.poner(clave, ahora.tamano, ahora.mtime, obtenida);
            };
            if (visto) {
                // The source held these bytes when the cache saw it: a copy that differs went wrong.
                if (!visto->mismoDigesto(obtenida))
                    throw Fallo::disco(e.relativa.string() + ": la copia no coincide con el original");
                anotar();
                return;
            }
            if (obtenida == listado->sha256) {
                anotar();
                return;
            }
            // Not vouched for and not the release's bytes: the source was already damaged.
            ++copiado.danados;
        },
        errorRecorrido);
    if (errorRecorrido) fallar(nombre, errorRecorrido.value());
    copiado.huellas.cerrar();
    return copiado;
}

} // namespace brimharrow
