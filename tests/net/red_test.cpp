#include "net/red.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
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
#include "net/conductor.hpp"
#include "net/pin.hpp"
#include "net/servidor.hpp"
#include "servidor_prueba/certificado.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow {
namespace {

using prueba::CarpetaTemporal;
using prueba::escribir;
using prueba::leer;

std::string azar(std::size_t n, unsigned semilla) {
    std::mt19937 g(semilla);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(g());
    return s;
}

template <class F> std::optional<Fallo> falloDe(F&& f) {
    try {
        f();
    } catch (const Fallo& x) {
        return x;
    }
    return std::nullopt;
}

template <class F> bool esperarHasta(F&& condicion, std::chrono::milliseconds limite = 10s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Everything in a folder, so that a leftover temporary file shows.
std::vector<std::string> contenido(const fs::path& carpeta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta))
        r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

void bajar(Red& red, const std::string& url, const fs::path& a, std::int64_t* total = nullptr) {
    red.baja(
        url, a,
        [total](std::int64_t n) {
            if (total) *total += n;
        },
        nullptr);
}

// A release folder served over HTTPS with a fresh self-signed certificate, a client pinned to it and
// a destination folder.
class RedTest : public ::testing::Test {
  protected:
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

    CarpetaTemporal carpeta;
    fs::path publicacion = carpeta / "publicacion";
    fs::path destino = carpeta / "destino";
    Certificado certificado;
    // Declared in this order so that the client (and its open connections) goes before the server.
    std::unique_ptr<ServidorPrueba> servidor;
    std::unique_ptr<Red> red;
};

TEST_F(RedTest, DocumentoExistenciaYDescargaCorrectos) {
    EXPECT_TRUE(red->existe(url("/descargas/version.json")));
    EXPECT_EQ(red->datos(url("/descargas/version.json")), R"({"version":"1.0"})");
    EXPECT_EQ(red->datos(url("/descargas/vacio")), "");

    bajar(*red, url("/descargas/vacio"), destino / "vacio");
    EXPECT_TRUE(fs::is_regular_file(destino / "vacio"));
    EXPECT_EQ(fs::file_size(destino / "vacio"), 0u);
    // A name close to the file system's limit still leaves room for the temporary file.
    const std::string largo(250, 'n');
    bajar(*red, url("/descargas/version.json"), destino / largo);
    EXPECT_EQ(leer(destino / largo), R"({"version":"1.0"})");
    EXPECT_EQ(contenido(destino), (std::vector<std::string>{largo, "vacio"}));
}

TEST_F(RedTest, EstadosDistintosDe200FallanConElTextoDeCadaOperacion) {
    struct Caso {
        std::string nombre;
        std::function<void()> preparar;
        std::string ruta;
        std::string textoDatos;
        std::string textoBaja;
    };
    const std::string v = "/descargas/version.json";
    std::vector<Caso> casos = {
        {"archivo ausente", [] {}, "/descargas/nada.json", "nada.json: 404", "estado 404"},
        {"404", [&] { servidor->forzarEstado(v, 404); }, v, "version.json: 404", "estado 404"},
        {"500", [&] { servidor->forzarEstado(v, 500); }, v, "version.json: 500", "estado 500"},
        {"204", [&] { servidor->forzarEstado(v, 204); }, v, "version.json: 204", "estado 204"},
        {"206", [&] { servidor->forzarEstado(v, 206); }, v, "version.json: 206", "estado 206"},
        {"consulta en la URL", [&] { servidor->forzarEstado(v, 404); }, v + "?clave=1", "version.json: 404",
         "estado 404"},
        {"redirección", [&] { servidor->redirigir(v, url("/descargas/otro.json")); }, v, "version.json: 302",
         "estado 302"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        servidor->restablecer();
        c.preparar();
        escribir(destino / "archivo", "viejo");

        EXPECT_FALSE(red->existe(url(c.ruta)));
        auto f = falloDe([&] { red->datos(url(c.ruta)); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->depuracion(), Fallo::red(c.textoDatos).depuracion());

        f = falloDe([&] { bajar(*red, url(c.ruta), destino / "archivo"); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->depuracion(), Fallo::red(c.textoBaja).depuracion());
        EXPECT_EQ(leer(destino / "archivo"), "viejo");
        EXPECT_EQ(contenido(destino), std::vector<std::string>{"archivo"});
    }
    // Redirects are reported, never followed.
    EXPECT_EQ(servidor->peticiones("/descargas/otro.json"), 0);
}

TEST_F(RedTest, DescargaReemplazaElDestinoYAvanceSumaElCuerpo) {
    const std::string cuerpo = azar(3 * 1024 * 1024 + 17, 1);
    escribir(publicacion / "descargas/archivos/grande", cuerpo);
    escribir(destino / "grande", "viejo");

    std::int64_t total = 0;
    int llamadas = 0;
    red->baja(
        url("/descargas/archivos/grande"), destino / "grande",
        [&](std::int64_t n) {
            EXPECT_GT(n, 0);
            total += n;
            ++llamadas;
        },
        nullptr);

    EXPECT_EQ(total, static_cast<std::int64_t>(cuerpo.size()));
    EXPECT_GT(llamadas, 1); // reported as it arrives, not once at the end
    EXPECT_TRUE(leer(destino / "grande") == cuerpo);
    EXPECT_EQ(contenido(destino), std::vector<std::string>{"grande"});
}

std::string sha256(const std::string& datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

TEST_F(RedTest, LaHuellaEsLaDelArchivoEscritoAunqueElDiscoVayaMasLentoQueLaRed) {
    // A slow `avance` holds up the writer, so the client has to pause the transfer and resume it.
    const std::string cuerpo = azar(5 * 1024 * 1024 + 17, 7);
    escribir(publicacion / "descargas/archivos/grande", cuerpo);
    std::string huella;
    std::int64_t total = 0;
    red->baja(
        url("/descargas/archivos/grande"), destino / "grande",
        [&](std::int64_t n) {
            total += n;
            std::this_thread::sleep_for(15ms);
        },
        nullptr, &huella);
    EXPECT_EQ(total, static_cast<std::int64_t>(cuerpo.size()));
    EXPECT_TRUE(leer(destino / "grande") == cuerpo);
    EXPECT_EQ(huella, sha256(cuerpo));

    for (const char* nombre : {"vacio", "archivos/grande"}) {
        SCOPED_TRACE(nombre);
        red->baja(url(std::string("/descargas/") + nombre), destino / "otro", nullptr, nullptr, &huella);
        EXPECT_EQ(huella, sha256(leer(destino / "otro")));
    }
    EXPECT_EQ(contenido(destino), (std::vector<std::string>{"grande", "otro"}));
}

TEST_F(RedTest, CuerpoCortadoFallaConRedSinTocarElDestino) {
    escribir(publicacion / "descargas/archivos/a", azar(200000, 2));
    servidor->cortar("/descargas/archivos/a", 50000);
    escribir(destino / "a", "viejo");

    auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), destino / "a"); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->caso(), Fallo::Caso::red);
    EXPECT_FALSE(f->detalle().empty());
    EXPECT_EQ(leer(destino / "a"), "viejo");
    EXPECT_EQ(contenido(destino), std::vector<std::string>{"a"});

    f = falloDe([&] { red->datos(url("/descargas/archivos/a")); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->caso(), Fallo::Caso::red);
}

TEST_F(RedTest, ErroresDeTransporte) {
    // A port nobody listens on, and plain http (which would skip the pin).
    ServidorPrueba apagado(publicacion, certificado.pem, certificado.clave);
    apagado.iniciar();
    std::string sinServidor = apagado.url() + "/descargas/version.json";
    apagado.detener();
    std::string http = "http://127.0.0.1:" + std::to_string(servidor->puerto()) + "/descargas/version.json";

    for (const auto& u : {sinServidor, http}) {
        SCOPED_TRACE(u);
        EXPECT_FALSE(red->existe(u));
        auto f = falloDe([&] { red->datos(u); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::red);
        EXPECT_FALSE(f->detalle().empty());
        f = falloDe([&] { bajar(*red, u, destino / "v"); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::red);
        EXPECT_TRUE(contenido(destino).empty());
    }
}

TEST_F(RedTest, FallosDeDiscoSinTemporalesRestantes) {
    escribir(publicacion / "descargas/archivos/a", "contenido");
    escribir(destino / "archivo", "no es una carpeta");
    escribir(destino / "ocupada/dentro", "x"); // a non-empty folder where the file should go
    struct Caso {
        std::string nombre;
        fs::path a;
        int peticiones; // the download is not even asked for when no temporary file can be made
    };
    std::vector<Caso> casos = {
        {"carpeta ausente", destino / "falta/a", 0},
        {"la carpeta es un archivo", destino / "archivo/a", 0},
        {"carpeta no vacía en el destino", destino / "ocupada", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        int antes = servidor->peticiones("/descargas/archivos/a");
        auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/a"), c.a); });
        ASSERT_TRUE(f);
        EXPECT_EQ(f->caso(), Fallo::Caso::disco);
        EXPECT_EQ(servidor->peticiones("/descargas/archivos/a") - antes, c.peticiones);
        EXPECT_EQ(contenido(destino), (std::vector<std::string>{"archivo", "ocupada"}));
        EXPECT_EQ(contenido(destino / "ocupada"), std::vector<std::string>{"dentro"});
    }
}

TEST_F(RedTest, UnaEscrituraFallidaAMitadEsDiscoNoRed) {
    escribir(publicacion / "descargas/archivos/grande", azar(4 * 1024 * 1024, 9));
    escribir(destino / "grande", "viejo");
    // A file size limit makes write() fail the way a full disk does (even for root).
    struct rlimit antes {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    auto senal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = antes;
    limite.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    auto f = falloDe([&] { bajar(*red, url("/descargas/archivos/grande"), destino / "grande"); });
    ::setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, senal);

    ASSERT_TRUE(f);
    EXPECT_EQ(f->caso(), Fallo::Caso::disco) << f->depuracion();
    EXPECT_EQ(leer(destino / "grande"), "viejo");
    EXPECT_EQ(contenido(destino), std::vector<std::string>{"grande"});
}

TEST_F(RedTest, CancelarAntesDeEmpezarNoPideNada) {
    escribir(publicacion / "descargas/archivos/a", "contenido");
    escribir(destino / "a", "viejo");
    std::shared_ptr<TareaRed> manija;
    EXPECT_THROW(red->baja(url("/descargas/archivos/a"), destino / "a", nullptr,
                           [&](std::shared_ptr<TareaRed> t) {
                               manija = t;
                               t->cancelar();
                           }),
                 Cancelado);
    EXPECT_EQ(servidor->peticiones("/descargas/archivos/a"), 0);
    EXPECT_EQ(leer(destino / "a"), "viejo");
    EXPECT_EQ(contenido(destino), std::vector<std::string>{"a"});
    manija->cancelar(); // a handle that outlives its download does nothing
}

TEST_F(RedTest, CancelarDuranteUnCuerpoLento) {
    escribir(publicacion / "descargas/archivos/lento", azar(1000000, 3));
    servidor->lento("/descargas/archivos/lento", 20000);

    std::shared_ptr<TareaRed> manija;
    std::atomic<std::int64_t> recibido{0};
    std::thread cancelador([&] {
        esperarHasta([&] { return recibido > 0; });
        manija->cancelar();
    });
    EXPECT_THROW(red->baja(
                     url("/descargas/archivos/lento"), destino / "lento",
                     [&](std::int64_t n) { recibido += n; },
                     [&](std::shared_ptr<TareaRed> t) { manija = t; }),
                 Cancelado);
    cancelador.join();
    EXPECT_GT(recibido, 0);
    EXPECT_TRUE(contenido(destino).empty());

    // The client is still usable afterwards.
    servidor->restablecer();
    EXPECT_EQ(red->datos(url("/descargas/version.json")), R"({"version":"1.0"})");
}

TEST_F(RedTest, UnErrorDeAvanceSeTransmiteAlLlamador) {
    escribir(publicacion / "descargas/archivos/a", azar(100000, 4));
    EXPECT_THROW(red->baja(
                     url("/descargas/archivos/a"), destino / "a",
                     [](std::int64_t) { throw std::runtime_error("contador roto"); }, nullptr),
                 std::runtime_error);
    EXPECT_TRUE(contenido(destino).empty());
}

TEST_F(RedTest, UnFalloDelEscritorConLaDescargaEnPausaLaTerminaEnSeguida) {
    // The writer falls behind (the download gets paused) and then fails: the transfer must end
    // with that failure now, not when the idle limit runs out.
    red.reset();
    Red conPlazoLargo(certificado.huella, PlazosRed{60s, 60s});
    escribir(publicacion / "descargas/archivos/grande", azar(8 * 1024 * 1024, 9));
    int llamadas = 0;
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(conPlazoLargo.baja(
                     url("/descargas/archivos/grande"), destino / "grande",
                     [&](std::int64_t) {
                         std::this_thread::sleep_for(30ms);
                         if (++llamadas == 3) throw std::runtime_error("contador roto");
                     },
                     nullptr),
                 std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
    EXPECT_EQ(llamadas, 3) << "nothing more is written or reported after the failure";
    EXPECT_TRUE(contenido(destino).empty());
}

// A transfer whose owner can no longer store its data.
class TransferenciaFallida final : public Transferencia {
  public:
    using Transferencia::Transferencia;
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
    curl_easy_setopt(t->easy(), CURLOPT_URL, direccion.c_str());
    fijarPin(t->easy(), conductor.huella());
    conductor.ejecutar(t);
    auto fin = std::async(std::launch::async, [t] { t->esperar(); });
    EXPECT_EQ(fin.wait_for(300ms), std::future_status::timeout) << "the server sends nothing";

    t->fallar = true;
    t->avisar();
    const bool termino = fin.wait_for(5s) == std::future_status::ready;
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
        cuerpos.push_back(azar(50000 + i * 97000, 100 + i));
        escribir(publicacion / "descargas/archivos" / std::to_string(i), cuerpos.back());
    }
    std::atomic<int> siguiente{0};
    std::vector<std::int64_t> avances(kArchivos, 0);
    std::vector<std::string> errores(kArchivos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < 6; ++h)
        hilos.emplace_back([&] {
            for (int i; (i = siguiente++) < kArchivos;) {
                try {
                    bajar(*red, url("/descargas/archivos/" + std::to_string(i)), destino / std::to_string(i),
                          &avances[i]);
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
    EXPECT_LE(servidor->conexiones(), 8);
}

TEST_F(RedTest, PeticionesSucesivasReutilizanLaConexion) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(red->existe(url("/descargas/version.json")));
        red->datos(url("/descargas/version.json"));
    }
    EXPECT_EQ(servidor->conexiones(), 1);
}

TEST_F(RedTest, ElInterruptorDeBytesErroneosFallaLasVecesPedidas) {
    const std::string cuerpo = azar(1000, 5);
    escribir(publicacion / "descargas/archivos/a", cuerpo);
    servidor->bytesErroneos("/descargas/archivos/a", 1);
    EXPECT_TRUE(red->existe(url("/descargas/archivos/a"))); // HEAD does not use up a wrong answer
    std::string primero = red->datos(url("/descargas/archivos/a"));
    EXPECT_EQ(primero.size(), cuerpo.size());
    EXPECT_NE(primero, cuerpo);
    EXPECT_EQ(red->datos(url("/descargas/archivos/a")), cuerpo);
    EXPECT_EQ(servidor->bytesServidos("/descargas/archivos/a"), 2 * static_cast<std::int64_t>(cuerpo.size()));
}

TEST_F(RedTest, ElLimiteDeInactividadCortaSoloLoQueNoSeMueve) {
    red.reset();
    Red conPlazoCorto(certificado.huella, PlazosRed{1s, 1s});
    escribir(publicacion / "descargas/archivos/parado", azar(1000, 6));
    escribir(publicacion / "descargas/archivos/lento", azar(32000, 7));
    servidor->lento("/descargas/archivos/parado", 0);
    servidor->lento("/descargas/archivos/lento", 20000); // about 1.6 s in all, never idle

    // The three at once, to keep the test short.
    std::optional<Fallo> falloBaja, falloDatos, falloLento;
    std::thread a([&] {
        falloBaja =
            falloDe([&] { bajar(conPlazoCorto, url("/descargas/archivos/parado"), destino / "parado"); });
    });
    std::thread b(
        [&] { falloDatos = falloDe([&] { conPlazoCorto.datos(url("/descargas/archivos/parado")); }); });
    std::thread c([&] {
        falloLento =
            falloDe([&] { bajar(conPlazoCorto, url("/descargas/archivos/lento"), destino / "lento"); });
    });
    a.join();
    b.join();
    c.join();

    ASSERT_TRUE(falloBaja);
    EXPECT_EQ(falloBaja->caso(), Fallo::Caso::red);
    ASSERT_TRUE(falloDatos);
    EXPECT_EQ(falloDatos->caso(), Fallo::Caso::red);
    EXPECT_FALSE(falloLento) << falloLento->depuracion();
    EXPECT_TRUE(leer(destino / "lento") == leer(publicacion / "descargas/archivos/lento"));
    EXPECT_EQ(contenido(destino), std::vector<std::string>{"lento"});
}

TEST_F(RedTest, DestruirLaRedCancelaLoQueQuedaEnCurso) {
    escribir(publicacion / "descargas/archivos/parado", azar(1000, 8));
    servidor->lento("/descargas/archivos/parado", 0);
    bool cancelado = false;
    std::thread t([&] {
        try {
            bajar(*red, url("/descargas/archivos/parado"), destino / "parado");
        } catch (const Cancelado&) {
            cancelado = true;
        }
    });
    ASSERT_TRUE(esperarHasta([&] { return servidor->peticiones("/descargas/archivos/parado") == 1; }));
    red.reset();
    t.join();
    EXPECT_TRUE(cancelado);
    EXPECT_TRUE(contenido(destino).empty());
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
            EXPECT_EQ(red.existe(v), aceptado);
            auto f = falloDe([&] { red.datos(v); });
            EXPECT_EQ(f.has_value(), !aceptado);
            if (f) {
                EXPECT_EQ(f->caso(), Fallo::Caso::red);
            }
            fs::remove(carpeta / "a");
            f = falloDe([&] { bajar(red, servidor.url() + "/descargas/archivos/a", carpeta / "a"); });
            EXPECT_EQ(f.has_value(), !aceptado);
            if (f) {
                EXPECT_EQ(f->caso(), Fallo::Caso::red);
            }
            EXPECT_EQ(fs::exists(carpeta / "a"), aceptado);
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
    ASSERT_EQ(servidor.huella(), hoja.huella);

    std::string mayusculas = hoja.huella;
    for (auto& c : mayusculas)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Caso {
        std::string nombre;
        std::string huella;
        bool aceptado;
    };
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
    EXPECT_EQ(Red::compartida()->datos(servidor.url() + "/descargas/version.json"), "{}");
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
        EXPECT_EQ(red.datos(base + "descargas/version.json"), "{}");
    }
    ::kill(hijo.pid, SIGTERM);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo.pid, &estado, 0), hijo.pid);
    hijo.pid = 0;
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
}

} // namespace
} // namespace brimharrow
