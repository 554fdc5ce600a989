// The download phase driven on its own: the room it checks before anything changes, what partial
// files of an earlier run hold (counted as done, never asked for again), and its group's cancel.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "fallos/fallo.hpp"
#include "installer/corrida.hpp"
#include "installer/descargador.hpp"
#include "installer/origen_contenidos.hpp"
#include "net/mando.hpp"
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
