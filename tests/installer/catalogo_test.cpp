// The remote catalog against a release server of each test's own, and the publisher whose output it reads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/catalogo.hpp"
#include "net/documento.hpp"
#include "net/red.hpp"

using namespace brimharrow;
using prueba::CarpetaTemporal;
using prueba::escribir;
using prueba::leer;
namespace fs = std::filesystem;

namespace {

// The digests the tests expect for a file holding "abc" and for an empty one; entries pair them
// with sizes 3 and 0.
constexpr const char* huellaAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* huellaVacio = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string entrada(const std::string& ruta, const std::string& sha = huellaAbc, std::int64_t tamano = 3) {
    return R"({"ruta":")" + ruta + R"(","sha256":")" + sha + R"(","tamano":)" + std::to_string(tamano) + "}";
}

std::string manifiesto(const std::string& version, const std::vector<std::string>& entradas) {
    std::string lista;
    for (const auto& e : entradas)
        lista += (lista.empty() ? "" : ",") + e;
    // With no entries this still gives a well-formed manifest with an empty "archivos" list, which
    // the cache tests use as a recognisable stored copy.
    return R"({"version":")" + version + R"(","archivos":[)" + lista + "]}";
}

// The failure raised, rendered for comparison ("red(\"...\")"), or "sin fallo".
std::string falloDe(const std::function<void()>& f) {
    // Only Fallo is turned into text; any other exception leaves the helper and fails the test.
    // Having success as a string too lets one comparison cover both outcomes.
    try {
        f();
    } catch (const Fallo& e) {
        return e.depuracion();
    }
    return "sin fallo";
}

// A release server of the test's own presenting the tests' certificate, with a client pinned to it;
// each test writes the files it serves, unsigned: the catalog of a build that trusts no root key.
class Catalogo : public ::testing::Test {
  protected:
    prueba::Sitio sitio;
    // Built once from `sitio`, which must therefore stay declared above it. The copy has its trust
    // emptied, while delSitio keeps using the site's own unmodified server.
    const Servidor servidor = [this] {
        Servidor s = sitio.servidor();
        s.confianza = {};
        return s;
    }();

    void servir(const std::string& ruta, const std::string& contenido) {
        // `ruta` must not begin with a slash: joining an absolute path would discard the site's
        // root and write elsewhere on the disk. Request counts, by contrast, are asked for with
        // the leading slash.
        escribir(sitio.raiz() / ruta, contenido);
    }

    Manifiesto remoto(const std::optional<fs::path>& carpeta, bool leerCache = true) {
        // Passing no folder means no cache is read or written; a folder is where manifiesto.json
        // is kept.
        return manifiestoRemoto(servidor, Juego::brimharrow(), carpeta, leerCache);
    }

    // A document of the site, fetched by the catalog's client.
    std::string delSitio(const std::string& ruta) {
        // Tests use this to obtain the failure a plain transfer gives, and then expect the catalog
        // to report the same one.
        const auto& s = sitio.servidor();
        return documento(*s.red, s.en(ruta));
    }

    // version.json naming `ruta` (optional stamp).
    void publicarSitio(const std::string& version, const std::string& ruta,
                       std::optional<std::string> publicado) {
        // The object is left open so that the stamp can be added; the three braces at the end
        // close it, the platforms and the document.
        std::string p = R"({"version":")" + version + R"(","manifiesto":")" + ruta + "\"";
        // Without a stamp the key is left out altogether, not written as null.
        if (publicado) p += R"(,"publicado":")" + *publicado + "\"";
        servir("descargas/version.json", R"({"plataformas":{"StandaloneOSX":)" + p + "}}}");
    }

    std::string falloDeCatalogo(const std::optional<fs::path>& carpeta = std::nullopt) {
        return falloDe([&] { remoto(carpeta); });
    }

    int peticiones(const std::string& ruta) { return sitio.http().peticiones(ruta); }
};

TEST_F(Catalogo, ValidaRutasYHuellasDeCadaEntrada) {
    // One digit short and one too long, to pin the digest's length at exactly 64 from both sides.
    const std::string h63(63, 'a'), h65(65, 'a');
    std::string conG = huellaAbc;
    // Keeps the right length and spoils a single character, so only a check of the hexadecimal
    // alphabet can refuse it.
    conG[10] = 'g';
    const std::string mayusculas = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    // The rules work on whole path segments. "." and ".." are refused as segments, yet "a..b/..c"
    // passes. A segment ending in ".parte" or starting with ".bajando-" is refused at any depth,
    // so "a.parte/b" fails while "parte", "a.partes" and "a/bajando-x" pass.
    struct Caso {
        std::string ruta, sha;
        bool valida;
    } casos[] = {
        {"Contents/MacOS/Brimharrow", huellaAbc, true},
        {"./a", huellaAbc, false},
        {"a/./b", huellaAbc, false},
        {"a/.", huellaAbc, false},
        {".", huellaAbc, false},
        {".a/b.", huellaAbc, true},
        {"a..b/..c", huellaAbc, true},
        {"a", mayusculas, true},
        {"a/../b", huellaAbc, false},
        {"..", huellaAbc, false},
        {"a/..", huellaAbc, false},
        {"/abs", huellaAbc, false},
        {"a//b", huellaAbc, false},
        {"a/", huellaAbc, false},
        {"", huellaAbc, false},
        {"a", h63, false},
        {"a", h65, false},
        {"a", conG, false},
        {"a", "", false},
        // Control characters: a NUL would end the path early and alias another entry.
        {"a\\u0000b", huellaAbc, false},
        {"Contents/MacOS/Brimharrow\\u0000", huellaAbc, false},
        {"a\\nb", huellaAbc, false},
        {"a\\tb", huellaAbc, false},
        {"a\\u007fb", huellaAbc, false},
        {"a\\u001bb", huellaAbc, false},
        // The installer's own working names beside the release's files.
        {"x.parte", huellaAbc, false},
        {"a/b.parte", huellaAbc, false},
        {"a.parte/b", huellaAbc, false},
        {".bajando-x", huellaAbc, false},
        {"a/.bajando-12/b", huellaAbc, false},
        {"parte", huellaAbc, true},
        {"a.partes", huellaAbc, true},
        {"a/bajando-x", huellaAbc, true},
        {"ñandú/é", huellaAbc, true},
    };
    // Numbers the cases so that each has its own address and stamp: the first is validar0.json
    // with stamp p0. The increment has to come after both uses.
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE("ruta \"" + c.ruta + "\" sha " + c.sha);
        CarpetaTemporal carpeta;
        const std::string ruta = "descargas/manifiestos/validar" + std::to_string(n) + ".json";
        // The bad entry after a good one: validation looks at every entry.
        servir(ruta, manifiesto("1.0", {entrada("bien"), entrada(c.ruta, c.sha)}));
        publicarSitio("1.0", "/" + ruta, "p" + std::to_string(n++));

        // A folder is given so that the test can also see whether the manifest was stored.
        auto fallo = falloDeCatalogo(carpeta.ruta());
        if (c.valida) {
            EXPECT_EQ(fallo, "sin fallo");
            EXPECT_TRUE(fs::exists(carpeta / "manifiesto.json"));
        } else {
            EXPECT_EQ(fallo, Fallo::otro("ruta no válida en el manifiesto").depuracion());
            // Nothing of a refused manifest is kept.
            EXPECT_FALSE(fs::exists(carpeta / "manifiesto.json"));
        }
    }
}

// The paths must make one tree: the same path twice would be fetched again on every run, with its
// two contents in turn; a file where another path needs a folder cannot be put in place.
TEST_F(Catalogo, UnaRutaDosVecesOUnArchivoDondeHaceFaltaUnaCarpeta) {
    // A well-formed digest different from the usual one, so a refusal can only come from the
    // repeated path and not from the digest's form.
    const std::string otra = std::string(63, 'a') + "b";
    struct Caso {
        std::string nombre;
        std::vector<std::string> entradas;
        bool valido;
    };
    // The clash is tried with the file before the folder, after it, and after an unrelated folder,
    // so the answer cannot depend on the order of entries. "x" beside "xy/z" is valid: one is a
    // prefix of the other as text, but not as a path.
    const std::vector<Caso> casos = {
        {"una vez cada una", {entrada("a/b"), entrada("a/c"), entrada("ab")}, true},
        {"dos veces, mismo contenido", {entrada("a/b"), entrada("a/b")}, false},
        {"dos veces, otro contenido", {entrada("a/b"), entrada("c"), entrada("a/b", otra)}, false},
        {"archivo y carpeta", {entrada("x"), entrada("x/y")}, false},
        {"carpeta y archivo, más hondo", {entrada("x/y/z"), entrada("x/y")}, false},
        {"prefijo sin barra", {entrada("x"), entrada("xy/z")}, true},
        {"varios en una carpeta que es un archivo",
         {entrada("x/y/a"), entrada("x/y/b"), entrada("x/y")},
         false},
        {"varios en una carpeta, luego otra",
         {entrada("x/a"), entrada("x/b"), entrada("z/c"), entrada("z")},
         false},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string ruta = "descargas/manifiestos/arbol" + std::to_string(n) + ".json";
        servir(ruta, manifiesto("1.0", c.entradas));
        publicarSitio("1.0", "/" + ruta, "arbol" + std::to_string(n++));
        // No folder is passed, so each manifest comes from the server and no stored copy can hide
        // the check.
        EXPECT_EQ(falloDeCatalogo(),
                  c.valido ? "sin fallo" : Fallo::otro("ruta no válida en el manifiesto").depuracion());
    }
}

TEST_F(Catalogo, DevuelveElManifiestoTalCual) {
    const std::string ruta = "descargas/manifiestos/tal-cual.json";
    // An unknown key is ignored, and "ejecutable" is handed on with a digest that would be refused
    // in the file list: the entry checks cover "archivos" and not this field.
    servir(ruta, R"({"version":"2.1","otra":1,"archivos":[)" + entrada("x/y.bin", huellaVacio, 0) + "," +
                     entrada("z", huellaAbc, 3) + R"(],"ejecutable":)" +
                     entrada("Contents/MacOS/Brimharrow", "no-validado", 9) + "}");
    publicarSitio("2.1", "/" + ruta, std::nullopt);
    Manifiesto m = remoto(std::nullopt);
    // Compares the whole value, so the order of the files and the optional executable must survive
    // as well.
    EXPECT_EQ(m, (Manifiesto{"2.1",
                             {{"x/y.bin", huellaVacio, 0}, {"z", huellaAbc, 3}},
                             ArchivoMan{"Contents/MacOS/Brimharrow", "no-validado", 9}}));
}

TEST_F(Catalogo, SinPublicadoNiLeeNiEscribeLaCache) {
    const std::string ruta = "descargas/manifiestos/sin-publicado.json";
    servir(ruta, manifiesto("1.0", {entrada("a")}));
    publicarSitio("1.0", "/" + ruta, std::nullopt);

    CarpetaTemporal vacia;
    EXPECT_EQ(remoto(vacia.ruta()).archivos.size(), 1u);
    EXPECT_FALSE(fs::exists(vacia / "manifiesto.json"));

    // Even a stored copy under the key this release would have if it had a stamp is ignored.
    CarpetaTemporal conCache;
    // The key joins version, stamp and address with bars, so an absent stamp would leave "1.0||"
    // before the address. The stored manifest lists no files and the served one lists one, so the
    // count below shows which was returned.
    const std::string guardado = R"({"clave":"1.0||)" + sitio.http().url() + "/" + ruta +
                                 R"(","manifiesto":)" + manifiesto("1.0", {}) + "}";
    escribir(conCache / "manifiesto.json", guardado);
    EXPECT_EQ(remoto(conCache.ruta()).archivos.size(), 1u);
    EXPECT_EQ(peticiones("/" + ruta), 2) << "fetched again";
    // The file is byte for byte what the test wrote: without a stamp the cache is not refreshed
    // either.
    EXPECT_EQ(leer(conCache / "manifiesto.json"), guardado);
}

// The steps share one folder and one running count of requests, so their order matters. The
// manifest's count goes 1, 1, 2, 3, 4, 5: it stays put only when the stored copy is used.
TEST_F(Catalogo, CacheDelManifiesto) {
    const std::string ruta = "descargas/manifiestos/cache.json";
    const std::string url = sitio.http().url() + "/" + ruta;
    servir(ruta, manifiesto("3.0", {entrada("a")}));
    publicarSitio("3.0", "/" + ruta, "2025-03-01T10:20:30Z");
    CarpetaTemporal carpeta;

    Manifiesto primero = remoto(carpeta.ruta());
    auto guardado = decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json"));
    ASSERT_TRUE(guardado);
    // The key holds everything that identifies a release; a change in any part makes the stored
    // copy a miss.
    EXPECT_EQ(guardado->clave, "3.0|2025-03-01T10:20:30Z|" + url);
    EXPECT_EQ(guardado->manifiesto, primero);

    // Unchanged release: only the version document is fetched, even when the manifest behind the
    // same version, stamp and URL has changed since.
    servir(ruta, manifiesto("3.0", {entrada("a"), entrada("b")}));
    // The server now offers two files, so getting the first manifest back proves that the copy was
    // used.
    EXPECT_EQ(remoto(carpeta.ruta()), primero);
    EXPECT_EQ(peticiones("/descargas/version.json"), 2);
    EXPECT_EQ(peticiones("/" + ruta), 1);

    // Without a folder the cache is not consulted.
    EXPECT_EQ(remoto(std::nullopt).archivos.size(), 2u);
    EXPECT_EQ(peticiones("/" + ruta), 2);

    // A new stamp with the same version invalidates the copy, and the new one replaces it.
    publicarSitio("3.0", "/" + ruta, "2025-03-02T00:00:00Z");
    EXPECT_EQ(remoto(carpeta.ruta()).archivos.size(), 2u);
    EXPECT_EQ(peticiones("/" + ruta), 3);
    // Read again from disk, to check that the new manifest was stored under the new stamp and not
    // merely returned.
    guardado = decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json"));
    ASSERT_TRUE(guardado);
    EXPECT_EQ(guardado->clave, "3.0|2025-03-02T00:00:00Z|" + url);
    EXPECT_EQ(guardado->manifiesto.archivos.size(), 2u);

    // An unreadable copy is only a miss.
    escribir(carpeta / "manifiesto.json", "{no es json");
    EXPECT_EQ(remoto(carpeta.ruta()).archivos.size(), 2u);
    EXPECT_EQ(peticiones("/" + ruta), 4);
    // The miss also repairs the cache: the broken text has been replaced by a copy that decodes.
    EXPECT_TRUE(decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json")));

    // A copy edited to reach outside the game folder is not trusted: the manifest is fetched again.
    guardado = decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json"));
    // The key is left matching, so it alone would accept this copy. Entries read from the cache
    // must therefore pass the same path checks as fetched ones before they are used.
    guardado->manifiesto.archivos[0].ruta = "../../fuera";
    escribir(carpeta / "manifiesto.json", codificar(*guardado));
    Manifiesto nuevo = remoto(carpeta.ruta());
    EXPECT_EQ(nuevo.archivos[0].ruta, "a");
    EXPECT_EQ(peticiones("/" + ruta), 5);
}

TEST_F(Catalogo, LaCacheQueNoSePuedeEscribirNoEsUnFallo) {
    const std::string ruta = "descargas/manifiestos/sin-cache.json";
    servir(ruta, manifiesto("4.0", {entrada("a")}));
    publicarSitio("4.0", "/" + ruta, "p");

    CarpetaTemporal carpeta;
    fs::create_directory(carpeta / "manifiesto.json"); // a folder where the file should go
    EXPECT_EQ(remoto(carpeta.ruta()).version, "4.0");
    // The folder in the way is left as it was; the manifest is returned and simply not stored.
    EXPECT_TRUE(fs::is_directory(carpeta / "manifiesto.json"));

    // The install folder itself is never created here.
    EXPECT_EQ(remoto(carpeta / "no-existe").version, "4.0");
    EXPECT_FALSE(fs::exists(carpeta / "no-existe"));
}

// Only the path and query of the named address are used. A different scheme, host or port is
// replaced by the configured server's, so version.json cannot send the client elsewhere.
TEST_F(Catalogo, ElManifiestoSiempreSePideAlServidorConfigurado) {
    struct Caso {
        std::string nombrado, ruta, url;
    } casos[] = {
        {"https://otro.example:9999/descargas/manifiestos/otro.json?v=2", "/descargas/manifiestos/otro.json",
         "/descargas/manifiestos/otro.json?v=2"},
        {"http://otro.example/descargas/manifiestos/otro2.json", "/descargas/manifiestos/otro2.json",
         "/descargas/manifiestos/otro2.json"},
        {"/descargas/manifiestos/ruta.json?x=1", "/descargas/manifiestos/ruta.json",
         "/descargas/manifiestos/ruta.json?x=1"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombrado);
        // The leading slash is dropped because servir needs a path relative to the site's root.
        servir(c.ruta.substr(1), manifiesto("5.0", {entrada("a")}));
        publicarSitio("5.0", c.nombrado, "p");
        CarpetaTemporal carpeta;
        EXPECT_EQ(remoto(carpeta.ruta()).version, "5.0");
        // Requests are counted by path without the query, so "?v=2" does not appear here, though
        // it does in the key below.
        EXPECT_EQ(peticiones(c.ruta), 1);
        auto guardado = decodificar<ManifiestoGuardado>(leer(carpeta / "manifiesto.json"));
        ASSERT_TRUE(guardado);
        // The key records the address really asked for, with the query kept, so a change in the
        // query alone also makes the stored copy a miss.
        EXPECT_EQ(guardado->clave, "5.0|p|" + sitio.http().url() + c.url);
    }
}

TEST_F(Catalogo, FallosDelDocumentoDeVersion) {
    // Malformed JSON, a wrong type, a missing platform and an unusable address give this one
    // message; the cases check that none escapes as a different failure.
    const std::string sinManifiesto = Fallo::red("version.json sin manifiesto").depuracion();
    // Left open on purpose: each case adds its platforms and closes the braces itself.
    const std::string plataformas = R"({"plataformas":{)";
    struct Caso {
        std::string documento;
    } casos[] = {
        {"{"},
        {"[]"},
        {R"({"plataformas":[]})"},
        {plataformas + R"("StandaloneWindows64":{"version":"1","manifiesto":"/m.json"}}})"},
        {plataformas + R"("StandaloneOSX":{"version":"1"}}})"},
        {plataformas + R"("StandaloneOSX":{"version":"1","manifiesto":null}}})"},
        {plataformas + R"("StandaloneOSX":{"version":1,"manifiesto":"/m.json"}}})"},
        // Nothing to resolve a relative path against.
        {plataformas + R"("StandaloneOSX":{"version":"1","manifiesto":"manifiestos/1.json"}}})"},
        {plataformas + R"("StandaloneOSX":{"version":"1","manifiesto":""}}})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.documento);
        servir("descargas/version.json", c.documento);
        EXPECT_EQ(falloDeCatalogo(), sinManifiesto);
    }

    // A transfer failure travels unchanged.
    auto& http = sitio.http();
    http.forzarEstado("/descargas/version.json", 404);
    // The expected text is taken from a real transfer with the same forced status, so the test
    // does not depend on how the network layer words it.
    auto esperado = falloDe([&] { delSitio("descargas/version.json"); });
    http.restablecer();
    EXPECT_TRUE(esperado.starts_with("red(")) << esperado;
    http.forzarEstado("/descargas/version.json", 404);
    EXPECT_EQ(falloDeCatalogo(), esperado);
    http.restablecer();

    // A document far larger than any version document is cut off, not read into memory whole.
    servir("descargas/version.json", plataformas + R"("x":")" + std::string(2 << 20, 'x') + R"("}})");
    // The filler is 2 << 20, or 2097152 bytes, twice the limit named here. The document is valid
    // JSON without the platform, so reading it whole would have given the missing-manifest message
    // instead.
    EXPECT_EQ(falloDeCatalogo(), Fallo::red("version.json: más de 1048576 bytes").depuracion());
}

TEST_F(Catalogo, FallosDelManifiesto) {
    const std::string ruta = "descargas/manifiestos/fallos.json";
    // A stamp and a folder are supplied so that a manifest could be stored; the check near the end
    // then shows that no failure left one behind.
    publicarSitio("6.0", "/" + ruta, "p");
    CarpetaTemporal carpeta;
    // A manifest without a file list, an entry without its digest and size, and text that is not
    // JSON are reported alike.
    for (std::string cuerpo :
         {R"({"version":"6.0"})", R"({"version":"6.0","archivos":[{"ruta":"a"}]})", "nada"}) {
        SCOPED_TRACE(cuerpo);
        servir(ruta, cuerpo);
        EXPECT_EQ(falloDeCatalogo(carpeta.ruta()), Fallo::red("manifiesto ilegible").depuracion());
    }

    auto& http = sitio.http();
    http.forzarEstado("/" + ruta, 500);
    auto esperado = falloDe([&] { delSitio(ruta); });
    EXPECT_TRUE(esperado.starts_with("red(")) << esperado;
    EXPECT_EQ(falloDeCatalogo(carpeta.ruta()), esperado);
    http.restablecer();
    EXPECT_FALSE(fs::exists(carpeta / "manifiesto.json"));

    // A manifest grows with the release: past the size a few hundred thousand entries take it is still
    // read whole (then refused here only because it is no manifest at all).
    servir(ruta, std::string(65 << 20, ' '));
    // The body is 65 << 20 spaces, or 68157440 bytes. The message is about its content and not its
    // size, which shows that no limit was reached.
    EXPECT_EQ(falloDeCatalogo(carpeta.ruta()), Fallo::red("manifiesto ilegible").depuracion());
}

// version.json and the manifest must name one version: a run would install one and report the other.
TEST_F(Catalogo, UnManifiestoDeOtraVersionSeRechaza) {
    const std::string ruta = "descargas/manifiestos/otra.json";
    publicarSitio("6.0", "/" + ruta, "p");
    // The manifest is valid in itself, so the version 6.1 against the announced 6.0 is the only
    // ground for refusing it.
    servir(ruta, manifiesto("6.1", {entrada("Contents/Info.plist")}));
    CarpetaTemporal carpeta;
    EXPECT_EQ(falloDeCatalogo(carpeta.ruta()),
              Fallo::red("el manifiesto es de otra versión que version.json").depuracion());
    EXPECT_FALSE(fs::exists(carpeta / "manifiesto.json")) << "not kept for next time either";
    servir(ruta, manifiesto("6.0", {entrada("Contents/Info.plist")}));
    // Same folder, address and stamp as the refused attempt: had the wrong manifest been stored,
    // its key would match now.
    EXPECT_EQ(remoto(carpeta.ruta()).version, "6.0");
}

TEST_F(Catalogo, UnaCacheQueNoEsUnArchivoNormalSeIgnoraSinColgarse) {
    const std::string ruta = "descargas/manifiestos/fifo.json";
    servir(ruta, manifiesto("7.0", {entrada("a")}));
    publicarSitio("7.0", "/" + ruta, "p");
    CarpetaTemporal carpeta;
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. A cache read that did not check for a regular file would hang the test.
    ASSERT_EQ(::mkfifo((carpeta / "manifiesto.json").c_str(), 0600), 0);
    EXPECT_EQ(remoto(carpeta.ruta()).version, "7.0");
    EXPECT_TRUE(fs::is_regular_file(carpeta / "manifiesto.json")) << "replaced by a good copy";
}

// ---- The publisher, served and read back by the catalog --------------------------------------

using Publicar = Catalogo;

// `estado` is the exit code, or -1 if the command could not be started or did not exit normally.
// `texto` holds standard output and standard error together.
struct Salida {
    int estado;
    std::string texto;
};

Salida publicar(const std::string& argumentos) {
    // The line goes through the shell, so callers must quote their own paths. Standard error is
    // merged because refusals are looked for in the same text.
    const std::string orden =
        std::string(BRIMHARROW_BIN_DIR) + "/brimharrow-publicar " + argumentos + " 2>&1";
    Salida s{-1, ""};
    FILE* p = ::popen(orden.c_str(), "r");
    if (!p) return s;
    char buf[512];
    // Reads to the end before closing, so a publisher with much to say is neither blocked on a
    // full pipe nor cut off. fread returns 0 at the end, and each block is appended by its real
    // length.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        s.texto.append(buf, n);
    int r = ::pclose(p);
    // pclose gives a wait status, not an exit code, and the code is meaningful only after a normal
    // exit.
    s.estado = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    return s;
}

std::string citar(const fs::path& p) {
    // Single quotes keep spaces and other shell characters literal. The path itself must not
    // contain a single quote.
    return "'" + p.string() + "'";
}

TEST_F(Publicar, ElCatalogoLeeLoPublicado) {
    CarpetaTemporal juego;
    const fs::path app = juego / "Brimharrow.app";
    escribir(app / "Contents/MacOS/Brimharrow", "abc");
    escribir(app / "Contents/Resources/copia con espacio", "abc"); // same content: stored once
    escribir(app / "Contents/Resources/vacio", "");
    escribir(app / "Contents/Info.plist", "abc");
    escribir(juego / "notas-es.txt", "Primera\nSegunda\n");
    escribir(juego / "notas-en.txt", "First");
    // Taken now because a local variable further down is also called `sitio` and hides the
    // fixture's member from there on.
    const fs::path raiz = sitio.raiz();

    Salida s = publicar(citar(app) + " " + citar(raiz) + " --version 7.0 --publicado 2025-05-05T00:00:00Z" +
                        " --notas-es " + citar(juego / "notas-es.txt") + " --notas-en " +
                        citar(juego / "notas-en.txt"));
    ASSERT_EQ(s.estado, 0) << s.texto;

    Manifiesto m = remoto(std::nullopt);
    // The files come in path order, not in the order they were written above, and the published
    // manifest names no separate executable.
    EXPECT_EQ(m, (Manifiesto{"7.0",
                             {{"Contents/Info.plist", huellaAbc, 3},
                              {"Contents/MacOS/Brimharrow", huellaAbc, 3},
                              {"Contents/Resources/copia con espacio", huellaAbc, 3},
                              {"Contents/Resources/vacio", huellaVacio, 0}},
                             std::nullopt}));
    // Every content is served under its digest.
    EXPECT_EQ(delSitio(std::string("descargas/archivos/") + huellaAbc), "abc");
    // The empty file has its own stored content as well, so a client can fetch it like any other.
    EXPECT_EQ(delSitio(std::string("descargas/archivos/") + huellaVacio), "");

    auto sitio = decodificar<VersionSitio>(leer(raiz / "descargas/version.json"));
    ASSERT_TRUE(sitio);
    const Plataforma& plataforma = sitio->plataformas.at("StandaloneOSX");
    EXPECT_EQ(plataforma.version, "7.0");
    // The manifest's address is a path without a host, which the catalog resolves against its
    // configured server.
    EXPECT_EQ(plataforma.manifiesto, "/descargas/manifiestos/7.0.json");
    EXPECT_EQ(plataforma.publicado, "2025-05-05T00:00:00Z");
    // The manifest's exact bytes, which a signature over the version document binds.
    const std::string textoManifiesto = leer(raiz / "descargas/manifiestos/7.0.json");
    // The digest and size are computed from the file on disk, so reformatting the manifest after
    // publishing would break the match.
    EXPECT_EQ(plataforma.sha256, huellaDeTexto(textoManifiesto));
    EXPECT_EQ(plataforma.tamano, static_cast<std::int64_t>(textoManifiesto.size()));

    auto notas = decodificar<Novedades>(leer(raiz / "descargas/novedades.json"));
    ASSERT_TRUE(notas && notas->versiones);
    // Each line of a notes file becomes one entry. The newline after "Segunda" adds no empty third
    // one, and "First" counts although it has no newline.
    EXPECT_EQ(notas->versiones->at("7.0"),
              (Version{std::vector<std::string>{"Primera", "Segunda"}, std::vector<std::string>{"First"}}));

    // Editing the game folder in place after publishing leaves the published contents alone.
    escribir(app / "Contents/Info.plist", "xyz");
    // The stored content has to be a copy of its own; a hard link to the game's file would show
    // the edit here.
    EXPECT_EQ(leer(raiz / "descargas/archivos" / huellaAbc), "abc");

    // A second release keeps the notes of the first and adds its own; the default stamp is now.
    escribir(app / "Contents/MacOS/Brimharrow", "");
    // Published into the same root without --publicado, with only Spanish notes, to see both the
    // default stamp and the merging of notes.
    s = publicar(citar(app) + " " + citar(raiz) + " --version 7.1 --notas-es " +
                 citar(juego / "notas-en.txt"));
    ASSERT_EQ(s.estado, 0) << s.texto;
    notas = decodificar<Novedades>(leer(raiz / "descargas/novedades.json"));
    ASSERT_TRUE(notas && notas->versiones);
    EXPECT_EQ(notas->versiones->size(), 2u);
    EXPECT_EQ(notas->versiones->at("7.1").es, std::vector<std::string>{"First"});
    sitio = decodificar<VersionSitio>(leer(raiz / "descargas/version.json"));
    ASSERT_TRUE(sitio);
    const auto publicado = sitio->plataformas.at("StandaloneOSX").publicado.value_or("");
    // Twenty characters is the length of a stamp such as 2025-03-01T10:20:30Z; the value changes
    // with each run, so only its form is checked.
    EXPECT_EQ(publicado.size(), 20u) << publicado;
    // Position 1 is the executable, after Contents/Info.plist in path order. It was emptied before
    // this release, so its digest and size must be the new ones.
    EXPECT_EQ(remoto(std::nullopt).archivos[1], (ArchivoMan{"Contents/MacOS/Brimharrow", huellaVacio, 0}));
}

TEST_F(Publicar, RechazaLoQueNoPuedePublicarSinTocarLaSalida) {
    CarpetaTemporal t;
    const fs::path app = t / "Brimharrow.app";
    escribir(app / "Contents/MacOS/Brimharrow", "abc");
    // Not a valid document, only a recognisable text: finding it unchanged at the end shows that
    // no refused run wrote over it.
    escribir(t / "salida/descargas/version.json", "anterior");
    escribir(t / "novedades-mal/descargas/novedades.json", "{");
    escribir(t / "notas.txt", "x");
    const std::string salida = citar(t / "salida");

    // Each case has one fault and a part of the message it must produce. In the "cannot create"
    // case the output root is an ordinary file, so no folder can be made beneath it; in the last,
    // the existing notes are unreadable and must not be replaced.
    struct Caso {
        std::string argumentos, mensaje;
    } casos[] = {
        {citar(app) + " " + salida + " --version ../1", "invalid version"},
        {citar(app) + " " + salida + " --version '1 0'", "invalid version"},
        {citar(app) + " " + salida + " --version ''", "invalid version"},
        {citar(t / "no-existe") + " " + salida + " --version 1", "no game folder at"},
        {citar(app) + " " + salida, "incomplete arguments"},
        {citar(app) + " " + salida + " --version 1 --otra x", "unknown option"},
        {citar(app) + " " + citar(t / "salida/descargas/version.json") + " --version 1", "cannot create"},
        {citar(app) + " " + citar(t / "novedades-mal") + " --version 1 --notas-es " + citar(t / "notas.txt"),
         "release notes"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos);
        Salida s = publicar(c.argumentos);
        // Refusals share exit code 2, so the message is what tells which check stopped the run.
        EXPECT_EQ(s.estado, 2);
        EXPECT_NE(s.texto.find(c.mensaje), std::string::npos) << s.texto;
    }
    EXPECT_EQ(leer(t / "salida/descargas/version.json"), "anterior");
    EXPECT_EQ(leer(t / "novedades-mal/descargas/novedades.json"), "{");
    // The unreadable notes have to be found before version.json is written; otherwise a release
    // would be announced by a run that failed.
    EXPECT_FALSE(fs::exists(t / "novedades-mal/descargas/version.json"));

    // A symbolic link cannot be installed as a plain file: refused, naming it.
    fs::create_symlink("Brimharrow", app / "Contents/MacOS/enlace");
    // The link points to a good file beside it, so being a link is the only reason to refuse. It
    // is added last because the cases above use the same game folder and would be stopped by it
    // too.
    Salida s = publicar(citar(app) + " " + salida + " --version 1");
    EXPECT_EQ(s.estado, 2);
    EXPECT_NE(s.texto.find("Contents/MacOS/enlace"), std::string::npos) << s.texto;
    EXPECT_EQ(leer(t / "salida/descargas/version.json"), "anterior");
}

} // namespace
