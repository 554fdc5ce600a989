// The download phase driven on its own: the room it checks before anything changes, what partial
// files of an earlier run hold (counted as done, never asked for again), what a failure leaves of
// them, and its group's cancel.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/relevo.hpp"
#include "apoyo/sitio.hpp"
#include "fallos/fallo.hpp"
#include "installer/corrida.hpp"
#include "installer/descargador.hpp"
#include "installer/origen_contenidos.hpp"
#include "net/mando.hpp"
#include "net/red.hpp"
#include "platform/notas.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

struct Descarga {
    Sitio sitio;
    CarpetaTemporal tmp;
    CarpetaInstalacion carpeta{tmp.ruta(), Juego::brimharrow()};
    OrigenContenidos origen{sitio.servidor(), carpeta.juego()};
    Corrida corrida;
    Mando mando;
    Descargador descargador{carpeta, origen, corrida, mando};

    fs::path en(const std::string& ruta) const { return carpeta.app() / ruta; }
    std::int64_t servido(const ArchivoMan& a) {
        return sitio.http().bytesServidos(Sitio::rutaArchivo(a.sha256));
    }
    int pedidas(const ArchivoMan& a) { return sitio.http().peticiones(Sitio::rutaArchivo(a.sha256)); }
};

TEST(Descargador, SinEspacioSuficienteFallaAntesDeBajar) {
    Descarga d;
    const std::int64_t libre = d.carpeta.espacioLibre();
    const std::int64_t grande = libre; // needs free space plus the margin: always too much
    try {
        const ArchivoMan x{"Contents/x", std::string(64, 'a'), grande};
        d.descargador.descargar({&x});
        FAIL() << "no space failure";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.caso(), Fallo::Caso::espacio);
        EXPECT_EQ(f.necesarios(), grande + 300'000'000);
        EXPECT_NEAR(static_cast<double>(f.libres()), static_cast<double>(libre), 50e6);
    }
    EXPECT_FALSE(fs::exists(d.carpeta.app()));
    EXPECT_EQ(d.corrida.informe().porBajar, -1) << "nothing changed before the check";
}

// A partial file an earlier run left for the same content counts as done and only the rest is asked
// for; one that holds something else starts again from its first byte.
TEST(Descargador, LoQueGuardaUnaParteDeAntesCuentaYNoSePideOtraVez) {
    Descarga d;
    const Archivos archivos{{"Contents/Resources/a.bin", bytes("a", 300'000)},
                            {"Contents/Resources/b.bin", bytes("b", 50'000)}};
    const Manifiesto man = d.sitio.publicar("1.0.0", archivos);
    const ArchivoMan* a = nullptr;
    const ArchivoMan* b = nullptr;
    for (const auto& e : man.archivos) {
        if (e.ruta == "Contents/Resources/a.bin") a = &e;
        if (e.ruta == "Contents/Resources/b.bin") b = &e;
    }
    ASSERT_TRUE(a && b);
    const fs::path parteA = d.en(a->ruta + ".parte");
    escribir(parteA, archivos.at(a->ruta.str()).substr(0, 100'000));
    {
        const int fd = ::open(parteA.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(plataforma::anotar(fd, a->sha256.texto()));
        ::close(fd);
    }
    escribir(d.en(b->ruta + ".parte"), bytes("otra cosa", 20'000));

    d.corrida.empezar(350'000, 2);
    d.descargador.descargar({a, b});
    EXPECT_EQ(leer(d.en(a->ruta.str())), archivos.at(a->ruta.str()));
    EXPECT_EQ(leer(d.en(b->ruta.str())), archivos.at(b->ruta.str()));
    EXPECT_FALSE(fs::exists(parteA));
    EXPECT_EQ(d.servido(*a), 200'000) << "only what the partial file lacked";
    EXPECT_EQ(d.servido(*b), 50'000);
    const Progreso p = d.corrida.informe();
    EXPECT_EQ(p.porBajar, 250'000);
    EXPECT_EQ(p.hecho, 350'000);
    EXPECT_EQ(d.corrida.hecho(), 350'000) << "no byte counted twice";
    EXPECT_EQ(p.archivos, 2);
}

// A partial file whose bytes are right outlives every failure but wrong bytes: a handshake broken off
// by a relay that accepts and closes connections, a server's error status, a cut. The progress
// counts what is on disk.
TEST(Descargador, UnaParteDeBytesCorrectosSobreviveACualquierFalloSalvoBytesAjenos) {
    struct Caso {
        const char* nombre;
        bool cortarRelevo; // every connection accepted and closed at once: the handshake fails
        int estado;        // the server's answer to the content, 0: none forced
        int erroneos;      // answers of wrong bytes
        bool sinConexion;  // the failure is one that waiting can cure
        bool queda;        // the partial file keeps its 100 000 bytes
    };
    const Caso casos[] = {
        {"apretón cortado", true, 0, 0, true, true},
        {"estado 404", false, 404, 0, false, true},
        {"estado 403", false, 403, 0, false, true},
        {"bytes ajenos", false, 0, 5, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Descarga d;
        const std::string contenido = bytes("a", 600'000);
        const Manifiesto man = d.sitio.publicar("1.0.0", {{"Contents/Resources/a.bin", contenido}});
        const ArchivoMan& a = man.archivos.front();
        const fs::path parte = d.en(a.ruta + ".parte");
        escribir(parte, contenido.substr(0, 100'000));
        {
            const int fd = ::open(parte.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(plataforma::anotar(fd, a.sha256.texto()));
            ::close(fd);
        }
        Relevo relevo(d.sitio.http().puerto());
        Servidor porRelevo = d.sitio.servidor();
        porRelevo.base = relevo.url();
        OrigenContenidos origen(porRelevo, d.carpeta.juego());
        Descargador descargador(d.carpeta, origen, d.corrida, d.mando);
        if (c.cortarRelevo) relevo.dejarPasar(0);
        if (c.estado) d.sitio.http().forzarEstado(Sitio::rutaArchivo(a.sha256), c.estado);
        if (c.erroneos) d.sitio.http().bytesErroneos(Sitio::rutaArchivo(a.sha256), c.erroneos);

        d.corrida.empezar(600'000, 1);
        try {
            descargador.descargar({&a});
            FAIL() << "no failure";
        } catch (const Fallo& f) {
            EXPECT_EQ(f.caso(), Fallo::Caso::red) << f.depuracion();
            EXPECT_EQ(f.sinConexion(), c.sinConexion) << f.depuracion();
        }
        if (c.cortarRelevo) EXPECT_GE(relevo.cerradas(), 5) << "every attempt went through the relay";
        std::error_code ec;
        const auto tamano = fs::file_size(parte, ec);
        if (c.queda) {
            ASSERT_FALSE(ec) << "the partial file is gone";
            EXPECT_EQ(tamano, 100'000u);
            EXPECT_EQ(leer(parte), contenido.substr(0, 100'000));
        } else {
            EXPECT_TRUE(ec || tamano < 100'000u) << "wrong bytes stay: " << tamano;
        }
        EXPECT_EQ(d.corrida.informe().hecho, ec ? 0 : static_cast<std::int64_t>(tamano))
            << "what the progress says is kept is what is on disk";
    }
}

// A server that answers and then sends nothing: the file is not tried again and again, each attempt
// waiting out the idle limit; the failure is at once the order's wait, the server having stopped.
TEST(Descargador, UnServidorQueDejaDeEnviarSeEsperaAlPrimerSilencio) {
    using namespace std::chrono_literals;
    Descarga d;
    const Manifiesto man = d.sitio.publicar("1.0.0", {{"Contents/Resources/a.bin", bytes("a", 300'000)}});
    const ArchivoMan& a = man.archivos.front();
    d.sitio.http().lento(Sitio::rutaArchivo(a.sha256), 0);
    Servidor impaciente = d.sitio.servidor();
    impaciente.red =
        std::make_shared<Red>(BRIMHARROW_HUELLA_PRUEBAS, PlazosRed{.descarga = 1s, .reintento = 10ms});
    OrigenContenidos origen(impaciente, d.carpeta.juego());
    Descargador descargador(d.carpeta, origen, d.corrida, d.mando);
    d.corrida.empezar(300'000, 1);
    try {
        descargador.descargar({&a});
        FAIL() << "no failure";
    } catch (const Fallo& f) {
        EXPECT_TRUE(f.parado()) << f.depuracion();
        EXPECT_TRUE(f.sinConexion()) << "a wait's failure";
    }
    EXPECT_EQ(d.pedidas(a), 1) << "one silence is enough";
}

// The phase follows its group: cancelled, it ends with Cancelado and asks for nothing.
TEST(Descargador, UnGrupoCanceladoNoPideNada) {
    Descarga d;
    const Manifiesto man = d.sitio.publicar("1.0.0", {{"Contents/Resources/a.bin", bytes("a", 30'000)}});
    d.mando.cancelar();
    EXPECT_THROW(d.descargador.descargar(direccionesDe(man.archivos)), Cancelado);
    for (const auto& e : man.archivos)
        EXPECT_EQ(d.pedidas(e), 0) << e.ruta;
}

} // namespace
