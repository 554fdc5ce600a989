#include "net/red.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"
#include "net/conductor.hpp"
#include "net/conexion.hpp"
#include "net/documento.hpp"
#include "net/etapa_huella.hpp"
#include "net/mando.hpp"
#include "net/reintentos.hpp"
#include "net/servidor.hpp"
#include "net/sumidero_archivo.hpp"
#include "net/sumidero_memoria.hpp"
#include "net/sumidero_parte.hpp"
#include "platform/notas.hpp"
#include "servidor_prueba/certificado.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow {
namespace {

using prueba::CarpetaTemporal;
using prueba::escribir;
using prueba::esperarHasta;
using prueba::leer;

// Random-looking bytes that are the same on every run for a given seed, since the sequence of
// mt19937 is fixed by the standard. A failure can therefore be repeated with the same content.
std::string azar(std::size_t n, unsigned semilla) {
    std::mt19937 g(semilla);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(g());
    return s;
}

// Returns the Fallo that `f` throws, or nothing when it ends normally. Other exceptions pass
// through, so a cancellation is not mistaken for a network failure. Some tests ignore the result,
// when the call serves just to leave a cut download behind.
template <class F> std::optional<Fallo> falloDe(F&& f) {
    try {
        f();
    } catch (const Fallo& x) {
        return x;
    }
    return std::nullopt;
}

// Everything in a folder, so that a leftover file shows.
std::vector<std::string> contenido(const fs::path& carpeta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta))
        r.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to be compared with a
    // literal list.
    std::sort(r.begin(), r.end());
    return r;
}

std::string sha256(const std::string& datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

// The partial file at `ruta` for the content `cuerpo`.
Parte parteDe(const fs::path& ruta, const std::string& cuerpo) {
    // The fields are filled by position: path, expected size, digest of the content and the name
    // used in error messages. `terminarVerificada` keeps its default, and the tests that need it
    // set it afterwards.
    return {ruta, static_cast<std::int64_t>(cuerpo.size()), sha256(cuerpo), ruta.filename().string()};
}

using Avance = std::function<void(std::int64_t, std::int64_t)>;

// A whole content into its partial file, as a download of the launcher goes: one attempt.
ParteBajada bajar(Red& red, const std::string& url, const Parte& parte, Avance avance = {},
                  Mando* mando = nullptr) {
    Peticion p;
    p.url = url;
    p.avance = std::move(avance);
    p.mando = mando;
    ParteBajada r;
    Reintentos{}.correr([&](const Intento& i) {
        p.conexionNueva = i.conexionNueva;
        r = bajarParte(red, p, parte);
        return true;
    });
    return r;
}

ParteBajada bajar(Red& red, const std::string& url, const Parte& parte, std::int64_t* total) {
    return bajar(red, url, parte, [total](std::int64_t n, std::int64_t) { *total += n; });
}

// HEAD: true exactly for a 200.
bool existe(Red& red, const std::string& url) {
    try {
        Peticion p;
        p.url = url;
        p.metodo = Metodo::head;
        SumideroMemoria nada;
        pedirUnaVez(red, std::move(p), nada);
        return true;
    } catch (...) {
        return false;
    }
}

// A document written into an open file from its first byte.
void documentoA(Red& red, const std::string& url, int fd, std::size_t limite = 64u << 20) {
    Peticion p;
    p.url = url;
    p.limite = limite;
    SumideroArchivo archivo(fd, nombreEnUrl(url));
    pedirUnaVez(red, std::move(p), archivo);
}

// A release folder served over HTTPS with a fresh self-signed certificate, a client pinned to it and
// a destination folder.
class RedTest : public ::testing::Test {
  protected:
    // The order is fixed by what each step needs: the certificate before the server that presents
    // it, and its fingerprint before the client that is pinned to it.
    void SetUp() override {
        fs::create_directories(carpeta / "certificados");
        fs::create_directories(destino);
        escribir(publicacion / "descargas/version.json", R"({"version":"1.0"})");
        escribir(publicacion / "descargas/otro.json", "{}");
        escribir(publicacion / "descargas/vacio", "");
        certificado = certificadoNuevo(carpeta / "certificados");
        servidor = std::make_unique<ServidorPrueba>(publicacion, certificado.pem, certificado.clave);
        servidor->iniciar();
        red = std::make_unique<Red>(certificado.huella);
    }

    std::string url(const std::string& ruta) const { return servidor->url() + ruta; }
    // Serves `cuerpo` at /descargas/archivos/<nombre> and returns its partial file in `destino`.
    Parte servir(const std::string& nombre, const std::string& cuerpo) {
        // Writes the published copy only. The partial file described by the result does not exist
        // until a download creates it, unless an earlier step of the test left one at that path.
        escribir(publicacion / "descargas/archivos" / nombre, cuerpo);
        return parteDe(destino / nombre, cuerpo);
    }
    // The server's count runs on through the whole test, so a test that wants the cost of one
    // download takes the difference between two readings.
    std::int64_t servidos(const std::string& nombre) const {
        return servidor->bytesServidos("/descargas/archivos/" + nombre);
    }

    CarpetaTemporal carpeta;
    fs::path publicacion = carpeta / "publicacion";
    fs::path destino = carpeta / "destino";
    Certificado certificado;
    // Declared in this order so that the client (and its open connections) goes before the server.
    std::unique_ptr<ServidorPrueba> servidor;
    std::unique_ptr<Red> red;
};

TEST_F(RedTest, DocumentoExistenciaYDescargaCorrectos) {
    EXPECT_TRUE(existe(*red, url("/descargas/version.json")));
    EXPECT_EQ(documento(*red, url("/descargas/version.json")), R"({"version":"1.0"})");
    EXPECT_EQ(documento(*red, url("/descargas/vacio")), "");

    auto vacio = bajar(*red, url("/descargas/vacio"), parteDe(destino / "vacio", ""));
    EXPECT_EQ(vacio.huella, sha256(""));
    EXPECT_TRUE(fs::is_regular_file(destino / "vacio"));
    EXPECT_EQ(fs::file_size(destino / "vacio"), 0u);
    const std::string largo(250, 'n'); // a name close to the file system's limit
    const std::string v = R"({"version":"1.0"})";
    EXPECT_EQ(bajar(*red, url("/descargas/version.json"), parteDe(destino / largo, v)).huella, sha256(v));
    EXPECT_EQ(leer(destino / largo), v);
    EXPECT_EQ(contenido(destino), (std::vector<std::string>{largo, "vacio"}));
}

// A document too large to hold goes into a file as it arrives: the file holds the body and nothing
// of what it held before; the size cap and the file's own failures are told apart.
TEST_F(RedTest, UnDocumentoAUnArchivo) {
    const std::string cuerpo(300 * 1024, 'd');
    escribir(publicacion / "descargas/grande.json", cuerpo);
    escribir(destino / "doc", std::string(400 * 1024, 'x'));
    const int fd = ::open((destino / "doc").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    documentoA(*red, url("/descargas/grande.json"), fd);
    EXPECT_EQ(leer(destino / "doc"), cuerpo);
    auto f = falloDe([&] { documentoA(*red, url("/descargas/grande.json"), fd, 1000); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->depuracion(), Fallo::red("grande.json: más de 1000 bytes").depuracion());
    ::close(fd);

    const int soloLectura = ::open((destino / "doc").c_str(), O_RDONLY | O_CLOEXEC);
    f = falloDe([&] { documentoA(*red, url("/descargas/grande.json"), soloLectura); });
    ::close(soloLectura);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->caso(), Fallo::Caso::disco);
}

// The hashing stage sits in front of any sink: in front of memory it gives the digest of the document
// it passed on; the request's cap still holds behind it.
TEST_F(RedTest, LaEtapaDeHuellaDelanteDeLaMemoria) {
    const std::string cuerpo = azar(700 * 1024, 21); // several blocks
    escribir(publicacion / "descargas/grande.json", cuerpo);
    SumideroMemoria memoria;
    EtapaHuella huella(memoria);
    Peticion p;
    p.url = url("/descargas/grande.json");
    red->pedir(p, huella);
    EXPECT_TRUE(memoria.cuerpo() == cuerpo);
    EXPECT_EQ(huella.huella(), sha256(cuerpo));

    SumideroMemoria corta(1000);
    EtapaHuella otra(corta);
    auto f = falloDe([&] { red->pedir(p, otra); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->depuracion(), Fallo::red("grande.json: más de 1000 bytes").depuracion());
    EXPECT_TRUE(otra.huella().empty());
}

// Every connection is set up in one place: a proxy named by the environment is never used.
TEST_F(RedTest, UnProxyDelEntornoNoSeUsa) {
    ServidorPrueba apagado(publicacion, certificado.pem, certificado.clave);
    apagado.iniciar();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(apagado.puerto());
    apagado.detener();
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        ::setenv(v, proxy.c_str(), 1);
    const auto f = falloDe([&] { EXPECT_EQ(documento(*red, url("/descargas/otro.json")), "{}"); });
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        ::unsetenv(v);
    EXPECT_FALSE(f) << f->depuracion();
}

TEST_F(RedTest, EstadosDistintosDe200FallanConElTextoDeCadaOperacion) {
    struct Caso {
        std::string nombre;
        std::function<void()> preparar;
        std::string ruta;
        std::string textoDatos;
        std::string textoBaja;
        bool pasajero = false; // the server away for now: waiting may cure it
    };
    const std::string v = "/descargas/version.json";
    std::vector<Caso> casos = {
        {"archivo ausente", [] {}, "/descargas/nada.json", "nada.json: 404", "estado 404"},
        {"404", [&] { servidor->forzarEstado(v, 404); }, v, "version.json: 404", "estado 404"},
        {"500", [&] { servidor->forzarEstado(v, 500); }, v, "version.json: 500", "estado 500"},
        {"503", [&] { servidor->forzarEstado(v, 503); }, v, "version.json: 503", "estado 503", true},
        {"204", [&] { servidor->forzarEstado(v, 204); }, v, "version.json: 204", "estado 204"},
        {"206 sin haber pedido un rango", [&] { servidor->forzarEstado(v, 206); }, v, "version.json: 206",
         "respuesta de otro tamaño o rango en v"},
        {"consulta en la URL", [&] { servidor->forzarEstado(v, 404); }, v + "?clave=1", "version.json: 404",
         "estado 404"},
        {"redirección", [&] { servidor->redirigir(v, url("/descargas/otro.json")); }, v, "version.json: 302",
         "estado 302"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        servidor->restablecer();
        c.preparar();

        EXPECT_FALSE(existe(*red, url(c.ruta)));
        auto f = falloDe([&] { documento(*red, url(c.ruta)); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->depuracion(), Fallo::red(c.textoDatos).depuracion());
        EXPECT_EQ(f->sinConexion(), c.pasajero);

        fs::remove(destino / "v");
        f = falloDe([&] { bajar(*red, url(c.ruta), parteDe(destino / "v", R"({"version":"1.0"})")); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->depuracion(), Fallo::red(c.textoBaja).depuracion());
        EXPECT_EQ(f->sinConexion(), c.pasajero);
        EXPECT_EQ(leer(destino / "v"), "") << "nothing of an error answer is written";
    }
    // Redirects are reported, never followed.
    EXPECT_EQ(servidor->peticiones("/descargas/otro.json"), 0);
}

TEST_F(RedTest, DescargaCompletaYAvanceSumaElCuerpo) {
    const std::string cuerpo = azar(3 * 1024 * 1024 + 17, 1);
    const Parte parte = servir("grande", cuerpo);

    std::int64_t total = 0, ultima = 0;
    int llamadas = 0;
    const auto r =
        bajar(*red, url("/descargas/archivos/grande"), parte, [&](std::int64_t n, std::int64_t posicion) {
            EXPECT_GT(n, 0);
            total += n;
            EXPECT_EQ(posicion, total);
            ultima = posicion;
            ++llamadas;
        });

    EXPECT_EQ(total, static_cast<std::int64_t>(cuerpo.size()));
    EXPECT_EQ(ultima, total);
    EXPECT_GT(llamadas, 1); // reported as it arrives, not once at the end
    EXPECT_EQ(r.huella, sha256(cuerpo));
    EXPECT_EQ(r.conservados, 0);
    EXPECT_TRUE(leer(destino / "grande") == cuerpo);
    EXPECT_EQ(contenido(destino), std::vector<std::string>{"grande"});
}

TEST_F(RedTest, LaHuellaEsLaDelArchivoEscritoAunqueElDiscoVayaMasLentoQueLaRed) {
    // A slow `avance` holds up the writer, so the client has to pause the transfer and resume it.
    const std::string cuerpo = azar(5 * 1024 * 1024 + 17, 7);
    const Parte parte = servir("grande", cuerpo);
    std::int64_t total = 0;
    const auto r = bajar(*red, url("/descargas/archivos/grande"), parte, [&](std::int64_t n, std::int64_t) {
        total += n;
        std::this_thread::sleep_for(15ms);
    });
    EXPECT_EQ(total, static_cast<std::int64_t>(cuerpo.size()));
    EXPECT_TRUE(leer(destino / "grande") == cuerpo);
    EXPECT_EQ(r.huella, sha256(cuerpo));
}

// The file keeps what it received; the next attempt asks for the rest and the digest covers it all.
TEST_F(RedTest, UnCorteSeContinuaDondeSeQuedo) {
    const std::string cuerpo = azar(600000, 2);
    const Parte parte = servir("a", cuerpo);
    servidor->cortar("/descargas/archivos/a", 250000);
    auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parte); });
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->sinConexion()) << f->depuracion();
    const auto guardado = static_cast<std::int64_t>(fs::file_size(parte.ruta));
    EXPECT_GT(guardado, 0);
    EXPECT_LE(guardado, 250000);
    EXPECT_EQ(bytesConservados(parte), guardado);

    servidor->restablecer();
    const std::int64_t antes = servidos("a");
    std::vector<std::int64_t> posiciones;
    const auto r = bajar(*red, url("/descargas/archivos/a"), parte,
                         [&](std::int64_t, std::int64_t p) { posiciones.push_back(p); });
    EXPECT_EQ(r.huella, sha256(cuerpo));
    EXPECT_EQ(r.conservados, guardado);
    EXPECT_EQ(servidos("a") - antes, static_cast<std::int64_t>(cuerpo.size()) - guardado) << "only the rest";
    ASSERT_FALSE(posiciones.empty());
    EXPECT_GT(posiciones.front(), guardado) << "positions go on from what was kept";
    EXPECT_TRUE(leer(parte.ruta) == cuerpo);

    // Complete already: nothing is asked for.
    const int peticiones = servidor->peticiones("/descargas/archivos/a");
    EXPECT_EQ(bajar(*red, url("/descargas/archivos/a"), parte).huella, sha256(cuerpo));
    EXPECT_EQ(servidor->peticiones("/descargas/archivos/a"), peticiones);
}

// A partial file is continued only when it was recorded for the same content and is not longer
// than it: anything else starts again, and at most that one fetch is wasted.
TEST_F(RedTest, UnaParteAjenaEmpiezaDeNuevo) {
    const std::string cuerpo = azar(300000, 3);
    const Parte parte = servir("a", cuerpo);
    servidor->cortar("/descargas/archivos/a", 100000);
    falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parte); });
    servidor->restablecer();
    ASSERT_GT(bytesConservados(parte), 0);

    struct Caso {
        std::string nombre;
        Parte parte;
    };
    Parte otra = parte;
    // The same path and size with another digest. The bytes on the disk may belong to other
    // content, so none of them can be reused.
    otra.contenido = sha256("otro contenido");
    Parte corta = parte;
    // One byte less than the file already holds. A partial file longer than its content cannot be
    // a beginning of it, even though the recorded digest matches.
    corta.tamano = bytesConservados(parte) - 1;
    for (const auto& c : {Caso{"otro contenido", otra}, Caso{"más largo que el contenido", corta}}) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(bytesConservados(c.parte), 0);
    }
    // Written by someone else, never recorded: not continued either.
    escribir(destino / "b", cuerpo.substr(0, 5000));
    // The 5000 bytes just written at the destination are a true beginning of the content, yet they
    // have no record. Without one nothing tells what they belong to, so the whole body is fetched
    // again, as the byte count below shows.
    const Parte b = servir("b", cuerpo);
    EXPECT_EQ(bytesConservados(b), 0);
    const std::int64_t antes = servidos("b");
    const auto r = bajar(*red, url("/descargas/archivos/b"), b);
    EXPECT_EQ(r.conservados, 0);
    EXPECT_EQ(r.huella, sha256(cuerpo));
    EXPECT_EQ(servidos("b") - antes, static_cast<std::int64_t>(cuerpo.size()));

    // Recorded for another content: emptied, then fetched whole.
    falloDe([&] { bajar(*red, url("/descargas/archivos/a"), otra); }); // records it for "otro"
    // The attempt before this one changed the record of the file to the other content. Asked for
    // the true content again, the client finds a record that does not match and keeps nothing.
    EXPECT_EQ(bajar(*red, url("/descargas/archivos/a"), parte).conservados, 0);
    EXPECT_TRUE(leer(parte.ruta) == cuerpo);
}

// A partial file that is not the run's own (another name for a file of the player's, or another
// user's file) is never written through, even recorded for the very content: it goes and a new file
// takes its name, the other file keeps its bytes.
TEST_F(RedTest, UnaParteQueNoEsPropiaNoSeEscribeAtraves) {
    const std::string cuerpo = azar(200000, 5);
    struct Caso {
        const char* nombre;
        bool enlace;  // a hard link to a file outside
        bool anotada; // recorded for the content, as a forged note would be
        bool ajena;   // another user's file
    };
    const Caso casos[] = {
        {"enlace duro", true, false, false},
        {"enlace duro anotado", true, true, false},
        {"de otro usuario, anotado", false, true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (c.ajena && ::geteuid() != 0) continue; // only root can give a file away
        const std::string nombre = std::string("x") + std::to_string(&c - casos);
        const Parte parte = servir(nombre, cuerpo);
        const fs::path fuera = carpeta / (nombre + ".notas.txt");
        const std::string notas = cuerpo.substr(0, 1000);
        escribir(c.enlace ? fuera : parte.ruta, notas);
        if (c.enlace) fs::create_hard_link(fuera, parte.ruta);
        {
            const int fd = ::open(parte.ruta.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            if (c.anotada) ASSERT_TRUE(plataforma::anotar(fd, parte.contenido));
            if (c.ajena) ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
            ::close(fd);
        }
        const auto r = bajar(*red, url("/descargas/archivos/" + nombre), parte);
        EXPECT_EQ(r.huella, sha256(cuerpo));
        EXPECT_EQ(r.conservados, 0);
        EXPECT_TRUE(leer(parte.ruta) == cuerpo);
        struct stat st {};
        ASSERT_EQ(::stat(parte.ruta.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        if (c.enlace) EXPECT_EQ(leer(fuera), notas) << "the player's file was written through";
    }
}

// A download asked to finish what it verifies leaves the file ready to be moved into place: its
// record gone (nothing would continue it), its content whole. Whatever else it got stays recorded.
TEST_F(RedTest, UnaParteVerificadaQuedaTerminada) {
    struct Caso {
        std::string nombre;
        std::size_t tamano;
        std::int64_t corte; // bytes of a first attempt cut short, 0 for none
        bool otroContenido; // the digest asked for is not the body's
    };
    for (const auto& c :
         {Caso{"nueva, de una vez", 5000, 0, false}, Caso{"continuada", 300000, 100000, false},
          Caso{"huella distinta", 5000, 0, true}}) {
        SCOPED_TRACE(c.nombre);
        const std::string cuerpo = azar(c.tamano, 7);
        Parte parte = servir("t", cuerpo);
        // The three cases share one path, so the finished file of the previous case has to go
        // first.
        fs::remove(parte.ruta);
        // The server still sends the real body, so the download completes but its digest is not
        // the one asked for. baja does not throw for that: it returns the digest it found and
        // leaves the decision to the caller.
        if (c.otroContenido) parte.contenido = sha256("otro contenido");
        if (c.corte > 0) {
            servidor->cortar("/descargas/archivos/t", c.corte);
            ASSERT_TRUE(falloDe([&] { bajar(*red, url("/descargas/archivos/t"), parte); }));
            servidor->restablecer();
            ASSERT_GT(bytesConservados(parte), 0) << "a cut file is recorded";
        }
        // Set after the cut attempt, so in the continued case the flag is new to a file recorded
        // without it.
        parte.terminarVerificada = true;
        const auto r = bajar(*red, url("/descargas/archivos/t"), parte);
        EXPECT_EQ(r.huella, sha256(cuerpo));
        EXPECT_TRUE(leer(parte.ruta) == cuerpo);
        // `terminada` is true when the digest matched the one asked for. In the mismatched case
        // the file is written whole but is not declared finished.
        EXPECT_EQ(r.terminada, !c.otroContenido);
        if (!c.otroContenido) EXPECT_EQ(bytesConservados(parte), 0) << "its record is gone";
    }
}

TEST_F(RedTest, UnServidorQueNoDaRangosEmpiezaDeNuevoYNadaSeCuentaDosVeces) {
    const std::string cuerpo = azar(400000, 4);
    const Parte parte = servir("a", cuerpo);
    servidor->cortar("/descargas/archivos/a", 150000);
    falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parte); });
    const std::int64_t guardado = bytesConservados(parte);
    ASSERT_GT(guardado, 0);
    servidor->restablecer();
    servidor->rangos("/descargas/archivos/a", {.ignorar = true});
    std::vector<std::int64_t> posiciones;
    const auto r = bajar(*red, url("/descargas/archivos/a"), parte,
                         [&](std::int64_t, std::int64_t p) { posiciones.push_back(p); });
    EXPECT_EQ(r.huella, sha256(cuerpo));
    EXPECT_EQ(r.conservados, 0) << "the whole content came again";
    ASSERT_FALSE(posiciones.empty());
    EXPECT_LE(posiciones.front(), 256 * 1024) << "the file started again from its first byte";
    EXPECT_TRUE(leer(parte.ruta) == cuerpo);
}

// A range or a length other than the one asked for is not the content: nothing of it is written,
// and what the file kept stays.
TEST_F(RedTest, RangosYLargosQueNoSonLosPedidos) {
    const std::string cuerpo = azar(300000, 5);
    struct Caso {
        std::string nombre;
        std::function<void(const std::string& ruta)> preparar;
        std::int64_t tamano; // what the launcher expects
    };
    // With 100000 bytes kept, a shift of 1000 makes the server's range begin at 101000 or 99000,
    // which would leave a gap or repeat bytes. The last two cases expect 300010 bytes of a body of
    // 300000, so the total announced in the range, or the length of the 200, gives the mismatch
    // away.
    const std::vector<Caso> casos = {
        {"206 que empieza más tarde", [&](const std::string& r) { servidor->rangos(r, {.desplazar = 1000}); },
         static_cast<std::int64_t>(cuerpo.size())},
        {"206 que empieza antes", [&](const std::string& r) { servidor->rangos(r, {.desplazar = -1000}); },
         static_cast<std::int64_t>(cuerpo.size())},
        {"otro tamaño total en Content-Range", [](const std::string&) {},
         static_cast<std::int64_t>(cuerpo.size()) + 10},
        {"200 de otro largo", [&](const std::string& r) { servidor->rangos(r, {.ignorar = true}); },
         static_cast<std::int64_t>(cuerpo.size()) + 10},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        servidor->restablecer();
        const Parte verdadera = servir("a", cuerpo);
        Parte parte = verdadera;
        parte.tamano = c.tamano;
        fs::remove(parte.ruta);
        servidor->cortar("/descargas/archivos/a", 100000);
        // The partial file is made with the true size. `parte` shares its path and digest, so the
        // download under test continues it and differs only in the size it expects.
        falloDe([&] { bajar(*red, url("/descargas/archivos/a"), verdadera); });
        servidor->restablecer();
        const std::string antes = leer(parte.ruta);
        ASSERT_FALSE(antes.empty());
        c.preparar("/descargas/archivos/a");
        auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parte); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::red);
        // A wrong range or length is a network failure, but not one that waiting would cure, so it
        // must not look like a lost connection.
        EXPECT_FALSE(f->sinConexion()) << f->depuracion();
        EXPECT_TRUE(leer(parte.ruta) == antes);
    }
}

TEST_F(RedTest, UnCuerpoMasLargoQueElContenidoNoPasaDeSuTamano) {
    const std::string cuerpo = azar(2 * 1024 * 1024, 6);
    Parte parte = servir("a", cuerpo);
    parte.tamano = 1000; // the server sends far more than the content has
    parte.nombre = "Contents/a.bin";
    // Announced: refused before a byte is written.
    auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parte); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->depuracion(), Fallo::red("respuesta de otro tamaño o rango en Contents/a.bin").depuracion());
    // Nothing to continue: no partial file is left without its record.
    EXPECT_FALSE(fs::exists(parte.ruta));
    // Not announced: cut off at the content's size.
    servidor->sinLargo("/descargas/archivos/a");
    f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parte); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->depuracion(), Fallo::red("más de 1000 bytes en Contents/a.bin").depuracion());
    EXPECT_LE(fs::exists(parte.ruta) ? fs::file_size(parte.ruta) : 0u, 1000u);
}

TEST_F(RedTest, UnaConexionViejaSeReintentaEnSeguidaEnOtraNueva) {
    const std::string cuerpo = azar(100000, 7);
    const Parte parte = servir("a", cuerpo);
    ASSERT_EQ(documento(*red, url("/descargas/version.json")), R"({"version":"1.0"})"); // opens a connection
    // From now on, a request on a connection used before finds it dropped, as after a long idle time.
    servidor->soltarReusadas(true);
    EXPECT_EQ(bajar(*red, url("/descargas/archivos/a"), parte).huella, sha256(cuerpo));
    EXPECT_EQ(documento(*red, url("/descargas/version.json")), R"({"version":"1.0"})");
    EXPECT_TRUE(existe(*red, url("/descargas/version.json")));
    EXPECT_EQ(servidor->peticiones("/descargas/archivos/a"), 2) << "the dropped one, then a fresh one";
}

TEST_F(RedTest, ErroresDeTransporte) {
    // A port nobody listens on, and plain http (which would skip the pin).
    ServidorPrueba apagado(publicacion, certificado.pem, certificado.clave);
    apagado.iniciar();
    std::string sinServidor = apagado.url() + "/descargas/version.json";
    apagado.detener();
    std::string http = "http://127.0.0.1:" + std::to_string(servidor->puerto()) + "/descargas/version.json";

    struct Caso {
        std::string url;
        bool sinConexion;
    };
    for (const auto& c : {Caso{sinServidor, true}, Caso{http, false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_FALSE(existe(*red, c.url));
        auto f = falloDe([&] { documento(*red, c.url); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::red);
        EXPECT_EQ(f->sinConexion(), c.sinConexion);
        EXPECT_FALSE(f->detalle().empty());
        f = falloDe([&] { bajar(*red, c.url, parteDe(destino / "v", "{}")); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::red);
        EXPECT_EQ(f->sinConexion(), c.sinConexion);
    }
}

TEST_F(RedTest, FallosDeDiscoSinPedirNada) {
    const std::string cuerpo = "contenido";
    escribir(publicacion / "descargas/archivos/a", cuerpo);
    escribir(destino / "archivo", "no es una carpeta");
    escribir(destino / "ocupada/dentro", "x"); // a folder where the partial file should go
    // A parent folder that does not exist, a parent that is a regular file, and a folder standing
    // where the file should go. None of them can be opened for writing.
    for (const fs::path& a : {destino / "falta/a", destino / "archivo/a", destino / "ocupada"}) {
        SCOPED_TRACE(a);
        auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), parteDe(a, cuerpo)); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::disco);
        // The message has to name the path, so that whoever reads it knows which place on the disk
        // failed.
        EXPECT_NE(f->detalle().find(a.string()), std::string::npos) << f->detalle();
        // The destination holds just what the test put there: the failed attempts neither created
        // the missing folder nor left a record behind.
        EXPECT_EQ(contenido(destino), (std::vector<std::string>{"archivo", "ocupada"}));
        EXPECT_EQ(contenido(destino / "ocupada"), std::vector<std::string>{"dentro"});
    }
    // The file is opened before the request is sent, so a disk that cannot take the content costs
    // no traffic.
    EXPECT_EQ(servidor->peticiones("/descargas/archivos/a"), 0);
}

TEST_F(RedTest, UnaEscrituraFallidaAMitadEsDiscoNoRed) {
    // The published copy of 4 MiB is written here, before the limit is lowered. Under the 1 MiB
    // limit this write would fail too.
    const Parte parte = servir("grande", azar(4 * 1024 * 1024, 9));
    // A file size limit makes write() fail the way a full disk does (even for root).
    struct rlimit antes {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, write() returns an error instead.
    auto senal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = antes;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again afterwards. The limit holds for the whole process, so it is restored before
    // anything is checked.
    limite.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/grande"), parte); });
    ::setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, senal);

    ASSERT_TRUE(f);
    EXPECT_EQ(f->caso(), Fallo::Caso::disco) << f->depuracion();
    // What fitted under the limit may stay in the file, but never more than 1 MiB.
    EXPECT_LE(fs::file_size(parte.ruta), 1024u * 1024u);
}

// A group cancelled before a download starts: nothing is asked for, and it stays cancelled for those
// that come later.
TEST_F(RedTest, CancelarAntesDeEmpezarNoPideNada) {
    const Parte parte = servir("a", "contenido");
    Mando mando;
    mando.cancelar();
    EXPECT_THROW(bajar(*red, url("/descargas/archivos/a"), parte, {}, &mando), Cancelado);
    EXPECT_THROW(bajar(*red, url("/descargas/archivos/a"), parte, {}, &mando), Cancelado);
    EXPECT_EQ(servidor->peticiones("/descargas/archivos/a"), 0);
}

TEST_F(RedTest, CancelarDuranteUnCuerpoLentoConservaLoRecibido) {
    const std::string cuerpo = azar(1000000, 3);
    const Parte parte = servir("lento", cuerpo);
    servidor->lento("/descargas/archivos/lento", 100000);

    Mando mando;
    std::atomic<std::int64_t> recibido{0};
    std::thread cancelador([&] {
        esperarHasta([&] { return recibido > 0; });
        mando.cancelar();
    });
    EXPECT_THROW(bajar(
                     *red, url("/descargas/archivos/lento"), parte,
                     [&](std::int64_t n, std::int64_t) { recibido += n; }, &mando),
                 Cancelado);
    cancelador.join();
    EXPECT_GT(recibido, 0);
    EXPECT_GE(bytesConservados(parte), recibido.load()) << "what was written stays for the next attempt";

    // The client is still usable afterwards, and goes on from there.
    servidor->restablecer();
    const auto r = bajar(*red, url("/descargas/archivos/lento"), parte);
    EXPECT_EQ(r.huella, sha256(cuerpo));
    EXPECT_GE(r.conservados, recibido.load());
}

// A held download reads nothing more from its connection, which stays open, and goes on where it
// was once released: one request, not a byte sent twice. A download started while its group is held
// starts held.
TEST_F(RedTest, UnaDescargaRetenidaSigueDondeEstabaSinPedirNadaOtraVez) {
    const std::string cuerpo = azar(3'000'000, 11);
    const Parte parte = servir("a", cuerpo);
    const Parte otra = servir("b", azar(500'000, 12));
    servidor->lento("/descargas/archivos/a", 2'000'000);
    Mando mando;
    std::atomic<std::int64_t> recibido{0}, deOtra{0};
    std::thread freno([&] {
        ASSERT_TRUE(esperarHasta([&] { return recibido > 300'000; }));
        mando.retener(true);
        const std::int64_t alRetener = recibido;
        std::thread tardia([&] {
            bajar(
                *red, url("/descargas/archivos/b"), otra, [&](std::int64_t n, std::int64_t) { deOtra += n; },
                &mando);
        });
        // What was on its way when the hold came (a block gathered, a chunk in libcurl's hands) still
        // arrives; at 2 MB/s the next 1.5 s would bring three times the bound.
        EXPECT_FALSE(esperarHasta([&] { return recibido - alRetener > 600'000 || deOtra > 0; }, 1500ms))
            << "a held download stops taking bytes in";
        mando.retener(false);
        tardia.join();
    });
    const auto r = bajar(
        *red, url("/descargas/archivos/a"), parte, [&](std::int64_t n, std::int64_t) { recibido += n; },
        &mando);
    freno.join();
    EXPECT_EQ(r.huella, sha256(cuerpo));
    EXPECT_EQ(deOtra, 500'000);
    EXPECT_EQ(servidor->peticiones("/descargas/archivos/a"), 1);
    EXPECT_EQ(servidos("a"), static_cast<std::int64_t>(cuerpo.size()));
}

TEST_F(RedTest, UnErrorDeAvanceSeTransmiteAlLlamador) {
    const Parte parte = servir("a", azar(100000, 4));
    EXPECT_THROW(bajar(*red, url("/descargas/archivos/a"), parte,
                       [](std::int64_t, std::int64_t) { throw std::runtime_error("contador roto"); }),
                 std::runtime_error);
}

TEST_F(RedTest, UnFalloDelEscritorConLaDescargaEnPausaLaTerminaEnSeguida) {
    // The writer falls behind (the download gets paused) and then fails: the transfer must end
    // with that failure now, not when the idle limit runs out.
    red.reset();
    Red conPlazoLargo(certificado.huella, PlazosRed{60s, 60s});
    const Parte parte = servir("grande", azar(8 * 1024 * 1024, 9));
    int llamadas = 0;
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(bajar(conPlazoLargo, url("/descargas/archivos/grande"), parte,
                       [&](std::int64_t, std::int64_t) {
                           std::this_thread::sleep_for(30ms);
                           if (++llamadas == 3) throw std::runtime_error("contador roto");
                       }),
                 std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 40s) << "well before the 60 s idle limit";
    EXPECT_EQ(llamadas, 3) << "nothing more is written or reported after the failure";
}

// A transfer whose owner can no longer store its data.
class TransferenciaFallida final : public Transferencia {
  public:
    using Transferencia::Transferencia;
    // Atomic because the test sets it while the transfer may be asking fallida() from another
    // thread. Set it first and call avisar() afterwards: the wake-up makes the transfer look at
    // the flag, and one sent earlier could find it still false.
    std::atomic<bool> fallar{false};
    bool fallida() const override { return fallar; }
    void avisar() { despertar(); }
};

TEST_F(RedTest, UnaTransferenciaFallidaTerminaAunqueNoLleguenDatos) {
    escribir(publicacion / "descargas/archivos/parado", azar(1000, 10));
    servidor->lento("/descargas/archivos/parado", 0);
    Conductor conductor(certificado.huella);
    auto t = std::make_shared<TransferenciaFallida>(conductor.buzon());
    const std::string direccion = url("/descargas/archivos/parado");
    AjustesConexion ajustes;
    ajustes.confianza.huella = conductor.huella();
    configurarConexion(t->easy(), ajustes);
    curl_easy_setopt(t->easy(), CURLOPT_URL, direccion.c_str());
    conductor.ejecutar(t);
    auto fin = std::async(std::launch::async, [t] { t->esperar(); });
    ASSERT_TRUE(esperarHasta([&] { return servidor->peticiones("/descargas/archivos/parado") == 1; }));
    EXPECT_EQ(fin.wait_for(0s), std::future_status::timeout) << "the server sends nothing";

    t->fallar = true;
    t->avisar();
    const bool termino = fin.wait_for(15s) == std::future_status::ready;
    EXPECT_TRUE(termino) << "it waited for data that will never come";
    if (!termino) t->cancelar();
    fin.wait();
    EXPECT_EQ(t->resultado(), CURLE_WRITE_ERROR);
    EXPECT_FALSE(t->cancelada());
}

TEST_F(RedTest, DescargasParalelasCorrectasConOchoConexionesComoMaximo) {
    constexpr int kArchivos = 20;
    std::vector<std::string> cuerpos;
    for (int i = 0; i < kArchivos; ++i) {
        // The sizes run from 50000 bytes to 50000 + 19 * 97000 = 1893000, so small files finish
        // while large ones are still going and the threads keep taking new work. Each file has its
        // own seed, so content that ends up in the wrong file shows.
        cuerpos.push_back(azar(50000 + i * 97000, 100 + i));
        escribir(publicacion / "descargas/archivos" / std::to_string(i), cuerpos.back());
    }
    std::atomic<int> siguiente{0};
    // No lock is needed for these two vectors: each index is handed out once by `siguiente`, so a
    // slot has a single writer, and it is read after the threads are joined.
    std::vector<std::int64_t> avances(kArchivos, 0);
    std::vector<std::string> errores(kArchivos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < 6; ++h)
        hilos.emplace_back([&] {
            // Taking the number and moving on to the next is one atomic step, so no two threads
            // get the same file. Each thread stops at its first number of 20 or more.
            for (int i; (i = siguiente++) < kArchivos;) {
                // An exception that left the thread would end the whole program, so its text is
                // kept and checked later beside the file it belongs to.
                try {
                    bajar(*red, url("/descargas/archivos/" + std::to_string(i)),
                          parteDe(destino / std::to_string(i), cuerpos[i]), &avances[i]);
                } catch (const std::exception& e) {
                    errores[i] = e.what();
                }
            }
        });
    for (auto& h : hilos)
        h.join();

    for (int i = 0; i < kArchivos; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errores[i], "");
        EXPECT_TRUE(leer(destino / std::to_string(i)) == cuerpos[i]);
        EXPECT_EQ(avances[i], static_cast<std::int64_t>(cuerpos[i].size()));
    }
    EXPECT_EQ(contenido(destino).size(), static_cast<std::size_t>(kArchivos));
    // Counts the connections the server saw over the whole test. Twenty files on at most eight
    // connections means that they were reused.
    EXPECT_LE(servidor->conexiones(), 8);
}

// One limit for all the client's downloads together, changed while they run.
TEST_F(RedTest, ElLimiteEsUnoParaTodasLasDescargasYCambiaSobreLaMarcha) {
    constexpr int kArchivos = 4;
    std::vector<Parte> partes;
    for (int i = 0; i < kArchivos; ++i)
        partes.push_back(servir("l" + std::to_string(i), azar(1'500'000, 200 + i)));
    constexpr std::int64_t kLimite = 250'000;
    red->limitar(kLimite);
    EXPECT_EQ(red->limite(), kLimite);
    std::atomic<std::int64_t> total{0};
    std::vector<std::thread> hilos;
    const auto inicio = std::chrono::steady_clock::now();
    for (int i = 0; i < kArchivos; ++i)
        hilos.emplace_back([&, i] {
            bajar(*red, url("/descargas/archivos/l" + std::to_string(i)), partes[i],
                  [&](std::int64_t n, std::int64_t) { total += n; });
        });
    // 6 MB at 250 kB/s: 24 s in all, whatever the number of downloads. What has come by any moment is
    // at most the limit's worth plus the bucket's depth (256 KiB) and a chunk; a machine that runs
    // late only brings less.
    ASSERT_TRUE(esperarHasta([&] { return total >= 600'000; }, 60s));
    const std::chrono::duration<double> lapso = std::chrono::steady_clock::now() - inicio;
    const auto aMitad = total.load();
    EXPECT_LE(aMitad, static_cast<std::int64_t>(kLimite * lapso.count()) + 400'000)
        << "one limit for all of them, not one each";
    EXPECT_LT(lapso.count(), 6.0) << "the limit is the pace: about 1.4 s to get there";
    // Lifted while they run: the rest (21 s at the limit) comes at once.
    const auto alQuitar = std::chrono::steady_clock::now();
    red->limitar(0);
    for (auto& h : hilos)
        h.join();
    EXPECT_LT(std::chrono::steady_clock::now() - alQuitar, 10s);
    EXPECT_EQ(total.load(), kArchivos * 1'500'000);
}

TEST_F(RedTest, PeticionesSucesivasReutilizanLaConexion) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(existe(*red, url("/descargas/version.json")));
        documento(*red, url("/descargas/version.json"));
    }
    EXPECT_EQ(servidor->conexiones(), 1);
}

TEST_F(RedTest, ElInterruptorDeBytesErroneosFallaLasVecesPedidas) {
    const std::string cuerpo = azar(1000, 5);
    escribir(publicacion / "descargas/archivos/a", cuerpo);
    servidor->bytesErroneos("/descargas/archivos/a", 1);
    EXPECT_TRUE(existe(*red, url("/descargas/archivos/a"))); // HEAD does not use up a wrong answer
    std::string primero = documento(*red, url("/descargas/archivos/a"));
    EXPECT_EQ(primero.size(), cuerpo.size());
    EXPECT_NE(primero, cuerpo);
    EXPECT_EQ(documento(*red, url("/descargas/archivos/a")), cuerpo);
    EXPECT_EQ(servidor->bytesServidos("/descargas/archivos/a"), 2 * static_cast<std::int64_t>(cuerpo.size()));
}

TEST_F(RedTest, ElLimiteDeInactividadCortaSoloLoQueNoSeMueve) {
    red.reset();
    // Long enough for three handshakes at once on a loaded machine under ThreadSanitizer (the limit is
    // also the one for opening a connection), short enough for a test.
    Red conPlazoCorto(certificado.huella, PlazosRed{5s, 5s});
    const Parte parado = servir("parado", azar(1000, 6));
    const std::string cuerpoLento = azar(60000, 7);
    const Parte lento = servir("lento", cuerpoLento);
    servidor->lento("/descargas/archivos/parado", 0);
    servidor->lento("/descargas/archivos/lento", 10000); // 6 s in all, longer than the limit, never idle

    // The three at once, to keep the test short.
    std::optional<Fallo> falloBaja, falloDatos, falloLento;
    std::thread a([&] {
        falloBaja = falloDe([&] { bajar(conPlazoCorto, url("/descargas/archivos/parado"), parado); });
    });
    std::thread b(
        [&] { falloDatos = falloDe([&] { documento(conPlazoCorto, url("/descargas/archivos/parado")); }); });
    std::thread c([&] {
        falloLento = falloDe([&] { bajar(conPlazoCorto, url("/descargas/archivos/lento"), lento); });
    });
    a.join();
    b.join();
    c.join();

    ASSERT_TRUE(falloBaja);
    EXPECT_TRUE(falloBaja->sinConexion()) << falloBaja->depuracion();
    ASSERT_TRUE(falloDatos);
    EXPECT_TRUE(falloDatos->sinConexion()) << falloDatos->depuracion();
    EXPECT_FALSE(falloLento) << falloLento->depuracion();
    EXPECT_TRUE(leer(destino / "lento") == cuerpoLento);
}

// A server that trickles (a few bytes a second, never idle long) holds no request for ever: a
// document ends at its deadline, a content once it averages less than the least rate; both as
// connections that stalled, so the content goes on from what it kept.
TEST_F(RedTest, UnServidorQueGoteaNoRetieneNingunaPeticion) {
    red.reset();
    Red conPlazos(certificado.huella, PlazosRed{.consulta = 5s, .descarga = 5s, .documento = 8s});
    escribir(publicacion / "descargas/gotea.json", std::string(20000, ' ') + "{}");
    const std::string cuerpo = azar(20000, 9);
    const Parte contenido = servir("gotea", cuerpo);
    servidor->lento("/descargas/gotea.json", 3);
    servidor->lento("/descargas/archivos/gotea", 3);

    auto doc = std::async(std::launch::async, [&] {
        return falloDe([&] { documento(conPlazos, url("/descargas/gotea.json")); });
    });
    auto baja = std::async(std::launch::async, [&] {
        Peticion p;
        p.url = url("/descargas/archivos/gotea");
        return falloDe([&] { bajarParte(conPlazos, p, contenido); });
    });
    // Far longer than either bound, far shorter than either body at 3 bytes/s.
    ASSERT_EQ(doc.wait_for(120s), std::future_status::ready) << "the document trickled on";
    ASSERT_EQ(baja.wait_for(120s), std::future_status::ready) << "the content trickled on";
    const auto falloDoc = doc.get();
    const auto falloBaja = baja.get();
    ASSERT_TRUE(falloDoc);
    EXPECT_EQ(falloDoc->caso(), Fallo::Caso::red) << falloDoc->depuracion();
    ASSERT_TRUE(falloBaja);
    EXPECT_TRUE(falloBaja->sinConexion()) << falloBaja->depuracion();
    EXPECT_LT(servidor->bytesServidos("/descargas/gotea.json"), 20000);
}

TEST_F(RedTest, DestruirLaRedCancelaLoQueQuedaEnCurso) {
    const Parte parado = servir("parado", azar(1000, 8));
    servidor->lento("/descargas/archivos/parado", 0);
    bool cancelado = false;
    std::thread t([&] {
        try {
            bajar(*red, url("/descargas/archivos/parado"), parado);
        } catch (const Cancelado&) {
            cancelado = true;
        }
    });
    // Waits until the server has the request, so the client is destroyed with the download under
    // way and not before it began.
    ASSERT_TRUE(esperarHasta([&] { return servidor->peticiones("/descargas/archivos/parado") == 1; }));
    // Destroying the client from here while another thread is inside baja has to end that call
    // with Cancelado. Otherwise the join below would wait on a body that never comes.
    red.reset();
    t.join();
    EXPECT_TRUE(cancelado);
}

// Certificates: only the leaf presented by the server, hashed exactly, is trusted.
class PinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(certificados);
        escribir(publicacion / "descargas/version.json", "{}");
        escribir(publicacion / "descargas/archivos/a", "contenido");
    }

    // The three operations against `servidor` with a client pinned to `huella`.
    void comprobar(ServidorPrueba& servidor, const std::string& huella, bool aceptado) {
        int antes = servidor.peticiones("/descargas/version.json");
        {
            Red red(huella);
            std::string v = servidor.url() + "/descargas/version.json";
            EXPECT_EQ(existe(red, v), aceptado);
            auto f = falloDe([&] { documento(red, v); });
            EXPECT_EQ(f.has_value(), !aceptado);
            if (f) {
                EXPECT_EQ(f->caso(), Fallo::Caso::red);
                EXPECT_FALSE(f->sinConexion()) << "a refused certificate is not cured by waiting";
            }
            fs::remove(carpeta / "a");
            f = falloDe([&] {
                bajar(red, servidor.url() + "/descargas/archivos/a", parteDe(carpeta / "a", "contenido"));
            });
            EXPECT_EQ(f.has_value(), !aceptado);
            if (f) {
                EXPECT_EQ(f->caso(), Fallo::Caso::red);
                EXPECT_FALSE(f->sinConexion());
            }
            EXPECT_EQ(leer(carpeta / "a"), aceptado ? "contenido" : "");
        }
        // A refused server never sees a request: the decision comes during the handshake.
        EXPECT_EQ(servidor.peticiones("/descargas/version.json") - antes, aceptado ? 2 : 0);
    }

    CarpetaTemporal carpeta;
    fs::path publicacion = carpeta / "publicacion";
    fs::path certificados = carpeta / "certificados";
};

TEST_F(PinTest, SoloLaHojaExactaEsAceptada) {
    Certificado autoridad = certificadoNuevo(certificados, {.nombre = "Autoridad", .autoridad = true});
    Certificado hoja = certificadoNuevo(certificados, {.emisor = &autoridad});
    Certificado otro = certificadoNuevo(certificados);
    ServidorPrueba servidor(publicacion, hoja.pem, hoja.clave); // presents the leaf and its issuer
    servidor.iniciar();
    // Makes sure that the server presents the leaf as its own certificate and not the issuer that
    // comes with it. The cases below mean nothing otherwise.
    ASSERT_EQ(servidor.huella(), hoja.huella);

    // The same digest in upper case is refused: the pin is compared as exact text, so it has to be
    // written in lower case.
    std::string mayusculas = hoja.huella;
    for (auto& c : mayusculas)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Caso {
        std::string nombre;
        std::string huella;
        bool aceptado;
    };
    // The issuer is refused although it signed the leaf and is part of the chain sent, because the
    // pin is on one certificate and not on an authority. An empty pin accepts nothing; it does not
    // switch the check off.
    for (const auto& c : std::vector<Caso>{{"hoja", hoja.huella, true},
                                           {"emisor de la cadena", autoridad.huella, false},
                                           {"otro certificado", otro.huella, false},
                                           {"hoja en mayúsculas", mayusculas, false},
                                           {"sin huella", "", false}}) {
        SCOPED_TRACE(c.nombre);
        comprobar(servidor, c.huella, c.aceptado);
    }
}

TEST_F(PinTest, CaducadoYParaOtroNombreSeAceptaSiEsElFijado) {
    // Expired and issued for another name than the address used. The pin alone decides, so neither
    // the dates nor the name may refuse it.
    Certificado raro = certificadoNuevo(certificados, {.nombre = "otro.example", .caducado = true});
    ServidorPrueba servidor(publicacion, raro.pem, raro.clave);
    servidor.iniciar();
    comprobar(servidor, raro.huella, true);
}

// Test programs are linked with the tests' certificate's fingerprint: the shared client trusts the
// servers the tests start, whatever the build pins.
TEST_F(PinTest, LosProgramasDePruebaFijanElCertificadoDeLasPruebas) {
    ServidorPrueba servidor(publicacion, BRIMHARROW_CERT_PRUEBAS_PEM, BRIMHARROW_CERT_PRUEBAS_CLAVE);
    servidor.iniciar();
    EXPECT_EQ(servidor.huella(), BRIMHARROW_HUELLA_PRUEBAS);
    EXPECT_EQ(huellaCertificado(), BRIMHARROW_HUELLA_PRUEBAS);
    comprobar(servidor, huellaCertificado(), true);
    EXPECT_EQ(documento(*Red::compartida(), servidor.url() + "/descargas/version.json"), "{}");
}

// The executable: prints where it serves and what it presents, serves, and stops cleanly on SIGTERM.
TEST(BrimharrowServidor, SirveLaCarpetaYParaConSigterm) {
    CarpetaTemporal carpeta;
    escribir(carpeta / "publicacion/descargas/version.json", "{}");
    Certificado c = certificadoNuevo(carpeta.ruta());
    std::string programa = std::string(BRIMHARROW_BIN_DIR) + "/brimharrow-servidor";
    std::string publicacion = (carpeta / "publicacion").string();
    std::vector<std::string> args = {programa,        publicacion,    "--puerto", "0",
                                     "--certificado", c.pem.string(), "--clave",  c.clave.string()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    // Killed if the test stops early, so that no server outlives it.
    struct Hijo {
        pid_t pid = 0;
        ~Hijo() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } hijo;
    ASSERT_EQ(posix_spawn(&hijo.pid, programa.c_str(), &acciones, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);

    // Two lines: "sirviendo <url> desde <carpeta>" and "huella <hex>".
    std::string salida;
    char buf[256];
    for (ssize_t n;
         std::count(salida.begin(), salida.end(), '\n') < 2 && (n = ::read(tubo[0], buf, sizeof buf)) > 0;)
        salida.append(buf, static_cast<std::size_t>(n));
    ::close(tubo[0]);
    std::string prefijo = "sirviendo https://127.0.0.1:";
    ASSERT_EQ(salida.rfind(prefijo, 0), 0u) << salida;
    auto finUrl = salida.find(' ', prefijo.size());
    std::string base = salida.substr(10, finUrl - 10);
    EXPECT_EQ(salida.substr(finUrl), " desde " + publicacion + "\nhuella " + c.huella + "\n");

    {
        Red red(c.huella);
        EXPECT_EQ(documento(red, base + "descargas/version.json"), "{}");
    }
    ::kill(hijo.pid, SIGTERM);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo.pid, &estado, 0), hijo.pid);
    hijo.pid = 0;
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
}

} // namespace
} // namespace brimharrow
