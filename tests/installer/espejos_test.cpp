// Whole runs whose contents come from mirrors: plain-http copies of the release server's tree (or of a
// tree with wrong files), each in the test's own process. A mirror that misbehaves, whichever way, is
// set aside and another source finishes its work, none of its bytes reaching a final path; the release
// server serves only what no mirror could, and when it fails too the run fails as it would without any.
// Neither a pause nor a slow body is a stall; a block index and a block update's stretches are taken
// from a mirror only as the manifest binds them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "apoyo/esperar.hpp"
#include "apoyo/sitio.hpp"
#include "installer/bloques_prueba.hpp"
#include "installer/instalador.hpp"
#include "installer/programa_embebido.hpp"
#include "platform/notas.hpp"
#include "registros/indice_bloques.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Archivos juego(const std::string& version, const std::string& nivel = "nivel") {
    return {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 2000)},
            {"Contents/Info.plist", infoPlist(version)},
            {"Contents/Resources/Data/globalgamemanagers", std::string("UnityFS\0", 8) + "2022.3.21f1"},
            {"Contents/Resources/Data/grande", bytes("grande", 3'000'000)},
            {"Contents/Resources/Data/nivel1", bytes(nivel + "1", 400'000)},
            {"Contents/Resources/Data/nivel2", bytes("nivel2", 300'000)},
            {"Contents/Resources/Data/nivel3", bytes("nivel3", 200'000)},
            {"Contents/Resources/Data/nivel4", bytes("nivel4", 100'000)},
            {"Contents/Resources/Data/nivel5", bytes("nivel5", 50'000)}};
}

struct Espejos : ::testing::Test {
    Sitio sitio;
    std::vector<std::unique_ptr<CarpetaTemporal>> arboles;
    std::vector<std::unique_ptr<ServidorPrueba>> servidores;
    CarpetaTemporal carpeta;
    std::mutex m;
    std::vector<Progreso> informes;

    // A plain-http mirror of the tree at `raiz`, started.
    ServidorPrueba& espejo(const fs::path& raiz) {
        servidores.push_back(std::make_unique<ServidorPrueba>(raiz));
        servidores.back()->iniciar();
        return *servidores.back();
    }
    ServidorPrueba& espejo() { return espejo(sitio.raiz()); }
    // A copy of the release server's tree as it is now.
    fs::path copia() {
        arboles.push_back(std::make_unique<CarpetaTemporal>());
        fs::copy(sitio.raiz(), arboles.back()->ruta(), fs::copy_options::recursive);
        return arboles.back()->ruta();
    }
    // The release server with the player's mirrors `propios`; a mirror waits 1 s for a byte and,
    // set aside, stays aside for the rest of a test.
    Servidor servidor(std::vector<std::string> propios) const {
        Servidor s = sitio.servidor();
        s.red = std::make_shared<Red>(BRIMHARROW_HUELLA_PRUEBAS,
                                      PlazosRed{.reintento = 10ms, .espejo = 1s, .apartado = 60s});
        s.espejos = std::move(propios);
        return s;
    }
    std::shared_ptr<Instalador> instalador(std::vector<std::string> propios, const fs::path& donde) {
        auto inst = Instalador::crear(donde, servidor(std::move(propios)), Juego::brimharrow());
        inst->alProgreso = [this](const Progreso& p) {
            std::lock_guard l(m);
            informes.push_back(p);
        };
        return inst;
    }
    std::shared_ptr<Instalador> instalador(std::vector<std::string> propios) {
        return instalador(std::move(propios), carpeta.ruta());
    }
    // The run's failure, rendered; "" when it went through.
    static std::string fallo(Instalador& inst) {
        try {
            inst.instalar("es");
            return "";
        } catch (const Fallo& f) {
            return f.depuracion();
        }
    }
    static void esperaIgual(const Instalador& inst, const Archivos& archivos) {
        for (const auto& [ruta, contenido] : archivos)
            EXPECT_TRUE(leer(inst.app() / ruta) == contenido) << ruta;
        for (const auto& e : fs::recursive_directory_iterator(inst.carpeta()))
            EXPECT_FALSE(e.path().string().ends_with(".parte")) << e.path();
    }
    // Over the release's contents: the bytes `s` sent, and the requests it had.
    static std::int64_t servidos(const ServidorPrueba& s, const Manifiesto& man) {
        std::int64_t n = 0;
        for (const auto& a : man.archivos)
            n += s.bytesServidos(Sitio::rutaArchivo(a.sha256));
        return n;
    }
    static int pedidos(const ServidorPrueba& s, const Manifiesto& man) {
        int n = 0;
        for (const auto& a : man.archivos)
            n += s.peticiones(Sitio::rutaArchivo(a.sha256));
        return n;
    }
    static std::int64_t total(const Manifiesto& man) {
        std::int64_t n = 0;
        for (const auto& a : man.archivos)
            n += a.tamano;
        return n;
    }
};

// A mirror that misbehaves one way on every content of the release; its URL.
struct Malo {
    std::string nombre;
    std::function<std::string(Espejos&, const Manifiesto&)> montar;
};

void cadaContenido(const Manifiesto& man, const std::function<void(const std::string&)>& hacer) {
    for (const auto& a : man.archivos)
        hacer(Sitio::rutaArchivo(a.sha256));
}

const Malo bytesErroneos{"bytes that are not the content", [](Espejos& t, const Manifiesto& man) {
                             ServidorPrueba& e = t.espejo();
                             cadaContenido(man, [&](const std::string& r) { e.bytesErroneos(r, 1000); });
                             return e.url();
                         }};
const Malo sinFin{"a body that goes on past the content", [](Espejos& t, const Manifiesto& man) {
                      const fs::path raiz = t.copia();
                      for (const auto& a : man.archivos)
                          escribir(raiz / "descargas/archivos" / a.sha256.texto(),
                                   leer(raiz / "descargas/archivos" / a.sha256.texto()) +
                                       bytes("más", 1 << 20));
                      ServidorPrueba& e = t.espejo(raiz);
                      cadaContenido(man, [&](const std::string& r) { e.sinLargo(r); });
                      return e.url();
                  }};
const Malo vacio{"404", [](Espejos& t, const Manifiesto&) {
                     t.arboles.push_back(std::make_unique<CarpetaTemporal>());
                     return t.espejo(t.arboles.back()->ruta()).url();
                 }};
const Malo parado{"nothing at all after the headers", [](Espejos& t, const Manifiesto& man) {
                      ServidorPrueba& e = t.espejo();
                      cadaContenido(man, [&](const std::string& r) { e.lento(r, 0); });
                      return e.url();
                  }};
const Malo rechaza{"a refused connection", [](Espejos& t, const Manifiesto&) {
                       ServidorPrueba& e = t.espejo();
                       const std::string url = e.url();
                       e.detener();
                       return url;
                   }};
const Malo sinTls{"TLS the system does not verify", [](Espejos& t, const Manifiesto&) {
                      t.servidores.push_back(std::make_unique<ServidorPrueba>(
                          t.sitio.raiz(), BRIMHARROW_CERT_PRUEBAS_PEM, BRIMHARROW_CERT_PRUEBAS_CLAVE));
                      t.servidores.back()->iniciar();
                      return t.servidores.back()->url();
                  }};

// The player's own mirror and one the release names share the install; the release server is asked
// for the documents only. The progress says which kinds of mirror delivered.
TEST_F(Espejos, UnaInstalacionDesdeDosEspejosNoPidePorContenidosAlServidor) {
    ServidorPrueba& propio = espejo();
    ServidorPrueba& delRelease = espejo();
    const Archivos archivos = juego("1.0");
    const Manifiesto man = sitio.publicar("1.0", archivos, {delRelease.url()});
    // The player's mirror takes a moment to answer: the first request is its own, and it is still in
    // flight when the next goes out.
    cadaContenido(man, [&](const std::string& r) { propio.retrasar(r, 100ms); });

    auto inst = instalador({propio.url()});
    EXPECT_EQ(fallo(*inst), "");
    esperaIgual(*inst, archivos);
    EXPECT_EQ(pedidos(sitio.http(), man), 0);
    EXPECT_GT(servidos(propio, man), 0);
    EXPECT_GT(servidos(delRelease, man), 0);
    EXPECT_EQ(servidos(propio, man) + servidos(delRelease, man), total(man)) << "every byte once";

    std::lock_guard l(m);
    ASSERT_FALSE(informes.empty());
    EXPECT_EQ(informes.back().propios, 1);
    EXPECT_EQ(informes.back().espejos, 1);
}

// Whichever way a mirror misbehaves, it is set aside at its first failure (so asked at most once per
// download worker), the other mirror finishes the install, and nothing of what it sent stays.
TEST_F(Espejos, UnEspejoQueFallaQuedaApartadoYOtroTermina) {
    const Archivos archivos = juego("1.0");
    const Manifiesto man = sitio.publicar("1.0", archivos);
    // A mirror that answers a range with the whole content: every file has half of it from before.
    const Malo ignoraRangos{"200 to a range", [](Espejos& t, const Manifiesto& man) {
                                ServidorPrueba& e = t.espejo();
                                cadaContenido(man,
                                              [&](const std::string& r) { e.rangos(r, {.ignorar = true}); });
                                return e.url();
                            }};
    for (const Malo& malo : {bytesErroneos, sinFin, vacio, parado, rechaza, sinTls, ignoraRangos}) {
        SCOPED_TRACE(malo.nombre);
        CarpetaTemporal donde;
        const bool conMitades = malo.nombre == ignoraRangos.nombre;
        if (conMitades)
            for (const auto& a : man.archivos) {
                const fs::path parte = donde / "Juego/Brimharrow.app" / (a.ruta + ".parte");
                escribir(parte, archivos.at(a.ruta.str()).substr(0, a.tamano / 2));
                const int fd = ::open(parte.c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_TRUE(fd >= 0 && plataforma::anotar(fd, a.sha256.texto()));
                ::close(fd);
            }
        const std::string url = malo.montar(*this, man);
        ServidorPrueba& bueno = espejo();
        const int antes = pedidos(sitio.http(), man);

        auto inst = instalador({url, bueno.url()}, donde.ruta());
        EXPECT_EQ(fallo(*inst), "");
        esperaIgual(*inst, archivos);
        EXPECT_EQ(pedidos(sitio.http(), man), antes) << "the other mirror took all its work";
        if (malo.nombre != rechaza.nombre && malo.nombre != sinTls.nombre) { // those never see a request
            const ServidorPrueba& e = *servidores[servidores.size() - 2];
            EXPECT_GE(pedidos(e, man), 1);
            EXPECT_LE(pedidos(e, man), 6);
        }
        if (conMitades)
            for (const auto& a : man.archivos)
                EXPECT_EQ(bueno.bytesServidos(Sitio::rutaArchivo(a.sha256)), a.tamano - a.tamano / 2)
                    << a.ruta << ": the half kept is continued with a range";
    }
}

// Every mirror misbehaving, each its own way: the release server serves each content once, whole.
TEST_F(Espejos, TodosLosEspejosMalosYElServidorBienTerminaDesdeElServidor) {
    const Archivos archivos = juego("1.0");
    const Manifiesto man = sitio.publicar("1.0", archivos);
    std::vector<std::string> urls;
    for (const Malo& malo : {bytesErroneos, sinFin, vacio, parado, rechaza, sinTls})
        urls.push_back(malo.montar(*this, man));

    auto inst = instalador(urls);
    EXPECT_EQ(fallo(*inst), "");
    esperaIgual(*inst, archivos);
    for (const auto& a : man.archivos)
        EXPECT_EQ(sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256)), a.tamano) << a.ruta;
}

// One file to update and six mirrors whose bytes for it are wrong: it goes from each to the next and
// then to the release server, each asked once; a mirror's fault uses none of the file's five attempts.
TEST_F(Espejos, UnArchivoPasaPorCadaEspejoMaloSinGastarIntentos) {
    sitio.publicar("1.0", juego("1.0"));
    instalador({})->instalar("es");
    const Archivos dos = juego("1.0", "otro");
    const Manifiesto man = sitio.publicar("2.0", dos);
    const std::string ruta = Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/nivel1"));
    std::vector<std::string> urls;
    for (int i = 0; i < 6; ++i) {
        ServidorPrueba& e = espejo();
        e.bytesErroneos(ruta, 1000);
        urls.push_back(e.url());
    }

    auto inst = instalador(urls);
    EXPECT_EQ(fallo(*inst), "");
    esperaIgual(*inst, dos);
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(servidores[i]->peticiones(ruta), 1) << "mirror " << i;
    EXPECT_EQ(sitio.http().peticiones(ruta), 1);
}

// The mirrors fail, and the release server too: the run fails with the server's own failure, as it
// would with no mirror at all (a server away is still one to wait for).
TEST_F(Espejos, TodoMalFallaConElFalloDelServidor) {
    const Archivos archivos = juego("1.0");
    const Manifiesto man = sitio.publicar("1.0", archivos);
    const std::string ruta = Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/nivel2"));
    const std::vector<std::string> urls{vacio.montar(*this, man), bytesErroneos.montar(*this, man)};
    struct Caso {
        int estado;
        std::string fallo;
        bool sinConexion;
    };
    for (const Caso& c :
         {Caso{404, R"(red("estado 404"))", false}, Caso{503, R"(red("estado 503"))", true}}) {
        SCOPED_TRACE(c.estado);
        sitio.http().forzarEstado(ruta, c.estado);
        CarpetaTemporal sin, con;
        const std::string sinEspejos = fallo(*instalador({}, sin.ruta()));
        auto inst = instalador(urls, con.ruta());
        try {
            inst->instalar("es");
            ADD_FAILURE() << "the run went through";
        } catch (const Fallo& f) {
            EXPECT_EQ(f.depuracion(), c.fallo);
            EXPECT_EQ(f.depuracion(), sinEspejos);
            EXPECT_EQ(f.sinConexion(), c.sinConexion);
        }
        EXPECT_FALSE(fs::exists(inst->app() / "Contents/Resources/Data/nivel2"));
    }
}

// A large file cut short by one mirror and then by the other: each source goes on from where the
// partial file ends, with a range, and no byte of it is fetched twice.
TEST_F(Espejos, UnEspejoCortadoSigueEnOtraFuenteConUnRango) {
    const Archivos archivos = juego("1.0");
    const Manifiesto man = sitio.publicar("1.0", archivos);
    const std::string grande = Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/grande"));
    ServidorPrueba& a = espejo();
    ServidorPrueba& b = espejo();
    a.cortar(grande, 1'000'000);
    b.cortar(grande, 2'000'000);

    auto inst = instalador({a.url(), b.url()});
    EXPECT_EQ(fallo(*inst), "");
    esperaIgual(*inst, archivos);
    // Whichever was first, the mirrors brought the first 2 MB between them and the server the rest.
    EXPECT_EQ(a.bytesServidos(grande) + b.bytesServidos(grande), 2'000'000);
    EXPECT_EQ(sitio.http().bytesServidos(grande), 1'000'000);
}

// Neither a pause longer than a mirror's stall limit, with its transfers under way, nor a body that
// comes slowly but keeps coming is a stalled mirror: it finishes its work.
TEST_F(Espejos, NiUnaPausaNiUnCuerpoLentoSonUnEspejoParado) {
    const Archivos archivos = juego("1.0");
    const Manifiesto man = sitio.publicar("1.0", archivos);
    const std::string grande = Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/grande"));
    ServidorPrueba& e = espejo();
    e.lento(grande, 2'000'000);
    e.lento(Sitio::rutaArchivo(shaDe(man, "Contents/Resources/Data/nivel5")), 20'000); // 2.5 s
    auto inst = instalador({e.url()});
    auto corrida = std::async(std::launch::async, [&] { return fallo(*inst); });
    ASSERT_TRUE(esperarHasta([&] { return e.bytesServidos(grande) > 200'000; }));
    inst->pausar(true);
    EXPECT_LT(e.bytesServidos(grande), 3'000'000) << "held with its transfer under way";
    std::this_thread::sleep_for(2s);
    inst->pausar(false);
    EXPECT_EQ(corrida.get(), "");
    esperaIgual(*inst, archivos);
    EXPECT_EQ(pedidos(sitio.http(), man), 0) << "the mirror was never set aside";
    EXPECT_EQ(servidos(e, man), total(man));
}

// A manifest whose list lacks the executable: whether the release has it is the release server's
// word (its 404 stands, whatever a mirror holds), and a mirror's only while the server cannot be
// reached for it.
TEST_F(Espejos, SiElReleaseTieneElEjecutableLoDiceElServidor) {
    ASSERT_TRUE(ProgramaEmbebido::delLanzador()) << "the build puts the sample game in resources/programa";
    const Archivos archivos = juego("1.0");
    const std::string ejecutable = "Contents/MacOS/Brimharrow";
    Manifiesto man = sitio.publicar("1.0", archivos);
    auto it = std::find_if(man.archivos.begin(), man.archivos.end(),
                           [&](const ArchivoMan& a) { return a.ruta == ejecutable; });
    man.ejecutable = *it;
    man.archivos.erase(it);
    sitio.reemplazarManifiesto("1.0", codificar(man));
    const std::string ruta = Sitio::rutaArchivo(man.ejecutable->sha256);
    struct Caso {
        std::string nombre;
        int estado;
        std::string esperado;
        bool delEspejo;
    };
    const std::vector<Caso> casos = {
        {"the server has none: the launcher's own", 404, ProgramaEmbebido::delLanzador()->bytes, false},
        {"the server is away for it: the mirror's", 503, archivos.at(ejecutable), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        sitio.http().forzarEstado(ruta, c.estado);
        ServidorPrueba& e = espejo();
        CarpetaTemporal donde;
        auto inst = instalador({e.url()}, donde.ruta());
        EXPECT_EQ(fallo(*inst), "");
        EXPECT_EQ(leer(inst->app() / ejecutable), c.esperado);
        EXPECT_EQ(e.peticiones(ruta) > 0, c.delEspejo);
    }
}

// A large file of 1.0.0 installed in a folder of its own, then 2.0.0 (a little of that file changed)
// installed from the player's mirror that `preparar` makes and names: the bytes of the new content
// the mirror and the release server sent, and the requests each had for its index.
struct Grande {
    std::int64_t traidos = 0;
    int indicesDelEspejo = 0;
    int indicesDelServidor = 0;
};

struct EspejosBloques : Espejos {
    const std::string viejo = bytes("grande", kTamano);
    const std::string nuevo = cambiar(viejo, 3'000'000, 100'000, "medio");

    Grande actualizarGrande(const std::function<std::string(const Manifiesto&)>& preparar,
                            bool firmada = true) {
        sitio.http().restablecer();
        sitio.publicar("1.0.0", juegoConGrande("1.0.0", viejo));
        CarpetaTemporal donde;
        instalador({}, donde.ruta())->instalar("es");
        // Published again below with its index as the publisher writes it.
        fs::remove(sitio.raiz() / "descargas/archivos" / (sha256(nuevo) + ".bloques"));
        const Manifiesto man = sitio.publicar("2.0.0", juegoConGrande("2.0.0", nuevo));
        const std::string ruta = Sitio::rutaArchivo(shaDe(man, kGrande));
        const std::string url = preparar(man);
        const ServidorPrueba& e = *servidores.back();
        const int indices = sitio.http().peticiones(ruta + ".bloques");
        const std::int64_t servidos = sitio.http().bytesServidos(ruta);

        Servidor s = servidor({url});
        if (!firmada) s.confianza = {};
        auto inst = Instalador::crear(donde.ruta(), s, Juego::brimharrow());
        EXPECT_EQ(fallo(*inst), "");
        EXPECT_TRUE(leer(inst->app() / kGrande) == nuevo);
        return {e.bytesServidos(ruta) + sitio.http().bytesServidos(ruta) - servidos,
                e.peticiones(ruta + ".bloques"), sitio.http().peticiones(ruta + ".bloques") - indices};
    }
};

// A block index is used only as the manifest binds it: a mirror's other index is set aside and the
// next source's taken; none that matches, or none named by a signed manifest, means the whole file.
TEST_F(EspejosBloques, UnIndiceQueNoEsElQueAtaElManifiestoNoSeUsa) {
    // An index that reads well but is not the published one.
    auto otroIndice = [](const fs::path& indice) {
        auto i = bloques::decodificar(leer(indice), static_cast<std::int64_t>(kTamano));
        ASSERT_TRUE(i);
        i->bloques.front().sha[0] ^= 1;
        escribir(indice, bloques::codificar(*i));
    };
    auto sinIndice = [&](Manifiesto man) {
        man.indices.erase(shaDe(man, kGrande));
        sitio.reemplazarManifiesto("2.0.0", codificar(man));
        return espejo().url();
    };
    struct Caso {
        std::string nombre;
        bool firmada;
        std::function<std::string(const Manifiesto&)> preparar;
        bool porBloques;
        int indicesDelEspejo, indicesDelServidor;
    };
    const std::vector<Caso> casos = {
        {"the mirror's is another: the server's", true,
         [&](const Manifiesto& man) {
             const fs::path raiz = copia();
             otroIndice(raiz / "descargas/archivos" / (shaDe(man, kGrande) + ".bloques"));
             return espejo(raiz).url();
         },
         true, 1, 1},
        {"every source's is another: the whole file", true,
         [&](const Manifiesto& man) {
             otroIndice(sitio.raiz() / "descargas/archivos" / (shaDe(man, kGrande) + ".bloques"));
             return espejo().url();
         },
         false, 1, 1},
        {"signed, and the manifest names none: not even asked for", true, sinIndice, false, 0, 0},
        {"unsigned, and the manifest names none: taken as it comes", false, sinIndice, true, 1, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Grande g = actualizarGrande(c.preparar, c.firmada);
        if (c.porBloques)
            EXPECT_LT(g.traidos, static_cast<std::int64_t>(kTamano) / 2) << "a block update";
        else
            EXPECT_EQ(g.traidos, static_cast<std::int64_t>(kTamano)) << "the whole file";
        EXPECT_EQ(g.indicesDelEspejo, c.indicesDelEspejo);
        EXPECT_EQ(g.indicesDelServidor, c.indicesDelServidor);
    }
}

// A stretch of a block update that a mirror got wrong is checked against the index as it comes, and
// fetched again from the next source: the update goes on by blocks instead of ending in the whole file.
TEST_F(EspejosBloques, UnTramoEquivocadoDeUnEspejoSeTraeDeOtraFuente) {
    std::string ruta;
    const Grande g = actualizarGrande([&](const Manifiesto& man) {
        ruta = Sitio::rutaArchivo(shaDe(man, kGrande));
        ServidorPrueba& e = espejo();
        e.bytesErroneos(ruta, 1000);
        return e.url();
    });
    EXPECT_GE(servidores.back()->peticiones(ruta), 1);
    EXPECT_LT(g.traidos, static_cast<std::int64_t>(kTamano) / 2) << "a block update";
    EXPECT_EQ(g.indicesDelEspejo, 1);
    EXPECT_EQ(g.indicesDelServidor, 0);
}

} // namespace
