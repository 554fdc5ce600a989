// What a run counts, driven by hand at instants of the test's choosing: no network, no files.

#include <gtest/gtest.h>

#include "installer/corrida.hpp"

using namespace brimharrow;
using namespace std::chrono_literals;

namespace {

struct stat vistoEn(double segundos) {
    struct stat st {};
    st.st_mtim.tv_sec = static_cast<time_t>(segundos);
    st.st_mtim.tv_nsec = static_cast<long>((segundos - static_cast<double>(st.st_mtim.tv_sec)) * 1e9);
    return st;
}

TEST(Informe, VentanaDeVelocidadDescartaMuestrasViejasYConservaDos) {
    Corrida corrida;
    corrida.empezar(1'000'000, 10);
    corrida.modo(Fase::desc);
    const Instante t0 = Reloj::now();
    // Cumulative bytes 1000 at 0 s, 2000 at 1 s, ... 6000 at 6 s.
    for (int s : {0, 1, 2, 3, 6})
        corrida.sumarBajados(1000, t0 + std::chrono::seconds(s));
    // 0 s, 1 s and 2 s samples are older than 6.5 - 4 = 2.5 s; at 6.5 s the 3 and 6 s samples remain:
    // (5000 - 4000) bytes over max(3 s, 3.5 s).
    Progreso p = corrida.informe(t0 + 6500ms);
    EXPECT_EQ(p.modo, Fase::desc);
    EXPECT_NEAR(p.vel, 1000.0 / 3.5, 1e-6);
    EXPECT_EQ(p.resta, -1) << "no estimate below 1000 B/s";
    EXPECT_EQ(p.hecho, 5000);
    EXPECT_EQ(p.total, 1'000'000);
    EXPECT_EQ(p.totalArchivos, 10);

    // Two samples always stay, however old.
    p = corrida.informe(t0 + 100s);
    EXPECT_NEAR(p.vel, 1000.0 / 97.0, 1e-6);
}

TEST(Informe, EstimacionHechoAcotadoYPausa) {
    const Instante t0 = Reloj::now();
    Corrida corrida;
    corrida.empezar(3'000'000, 3);
    corrida.sumarBajados(1'000'000, t0);
    corrida.sumarBajados(1'000'000, t0 + 1s);
    Progreso p = corrida.informe(t0 + 1s);
    EXPECT_DOUBLE_EQ(p.vel, 1'000'000.0);
    EXPECT_DOUBLE_EQ(p.resta, 1.0);
    EXPECT_EQ(p.porBajar, -1);
    EXPECT_FALSE(p.pausado);

    // hecho never shows more than total.
    Corrida menor;
    menor.empezar(1'500'000, 3);
    menor.sumarBajados(1'000'000, t0);
    menor.sumarBajados(1'000'000, t0 + 1s);
    EXPECT_EQ(menor.informe(t0 + 1s).hecho, 1'500'000);
    EXPECT_EQ(menor.hecho(), 2'000'000) << "the count itself is not cut";

    // Samples closer than 0.4 s give no speed.
    Corrida otra;
    otra.empezar(100, 1);
    otra.sumarBajados(10, t0);
    otra.sumarBajados(10, t0 + 300ms);
    EXPECT_EQ(otra.informe(t0 + 300ms).vel, 0);

    // A pause empties the window: no speed until two new samples 0.4 s apart.
    corrida.vaciarVentana();
    p = corrida.informe(t0 + 2s);
    EXPECT_EQ(p.vel, 0);
    EXPECT_EQ(p.resta, -1);
    corrida.sumarBajados(1000, t0 + 3s);
    EXPECT_EQ(corrida.informe(t0 + 3s).vel, 0);
    corrida.sumarBajados(1000, t0 + 4s);
    EXPECT_DOUBLE_EQ(corrida.informe(t0 + 4s).vel, 1000.0);
}

// One file of 1000 bytes whose partial file kept 300: the bytes fetched again after a failed attempt
// are traffic, not progress, and the file counts once when it goes into place.
TEST(Corrida, CadaByteDelArchivoCuentaUnaVez) {
    const Instante t0 = Reloj::now();
    const ArchivoMan a{"Contents/a", std::string(64, 'a'), 1000};
    Corrida corrida;
    corrida.empezar(1500, 2);
    corrida.sumarEnSitio(500); // another file, intact
    corrida.empezarDescargas(700, 300);
    EXPECT_EQ(corrida.informe(t0).porBajar, 700);
    EXPECT_EQ(corrida.hecho(), 800);

    corrida.sumarBajados(200, 200, t0);
    corrida.sumarBajados(200, 0, t0 + 1s); // the attempt failed and the next one sent them again
    corrida.sumarBajados(500, 500, t0 + 2s);
    corrida.archivoHecho(a, 1000);
    const Progreso p = corrida.informe(t0 + 2s);
    EXPECT_EQ(p.hecho, 1500);
    EXPECT_EQ(p.archivos, 2);
    EXPECT_EQ(corrida.bajados(), 900);

    // Placed with some of it never reported (a block update's last stretch): the rest counts then.
    Corrida otra;
    otra.empezar(1000, 1);
    otra.sumarBajados(600, 600, t0);
    otra.archivoHecho(a, 600);
    EXPECT_EQ(otra.hecho(), 1000);
    EXPECT_EQ(otra.archivos(), 1);
}

// How the downloads left their files, looked up by entry once they are over: of an entry placed
// twice the last look counts; an entry placed without a look, or not downloaded, has none.
TEST(Corrida, ComoQuedaronLosArchivosBajados) {
    const ListaArchivos lista{{"a", std::string(64, 'a'), 1},
                              {"b", std::string(64, 'b'), 1},
                              {"c", std::string(64, 'c'), 1},
                              {"d", std::string(64, 'd'), 1}};
    Corrida corrida;
    corrida.empezar(4, 4);
    // Placed in any order, as the workers finish.
    corrida.archivoHecho(lista[2], 0);
    corrida.archivoHecho(lista[1], 0, vistoEn(20.5));
    corrida.archivoHecho(lista[0], 0, vistoEn(10.25));
    corrida.archivoHecho(lista[1], 0, vistoEn(30.75));
    corrida.descargasTerminadas();
    EXPECT_EQ(corrida.comoQuedo(&lista[0]), 10.25);
    EXPECT_EQ(corrida.comoQuedo(&lista[1]), 30.75);
    EXPECT_EQ(corrida.comoQuedo(&lista[2]), std::nullopt);
    EXPECT_EQ(corrida.comoQuedo(&lista[3]), std::nullopt);
}

// A new run forgets the last one's counts; until it starts they stay to be read.
TEST(Corrida, UnaCorridaNuevaEmpiezaDeCero) {
    const Instante t0 = Reloj::now();
    const ArchivoMan a{"a", std::string(64, 'a'), 10};
    Corrida corrida;
    corrida.empezar(100, 2);
    corrida.sumarEnSitio(40, 2);
    corrida.empezarDescargas(50, 10);
    corrida.sumarBajados(30, t0);
    corrida.sumarBajados(30, t0 + 1s);
    corrida.archivoHecho(a, 0, vistoEn(5));
    corrida.descargasTerminadas();
    corrida.rehechos(3);
    EXPECT_EQ(corrida.rehechos(), 3);

    corrida.empezar(7, 1);
    const Progreso p = corrida.informe(t0 + 1s);
    EXPECT_EQ(p, (Progreso{.modo = p.modo, .total = 7, .totalArchivos = 1}));
    EXPECT_EQ(corrida.hecho(), 0);
    EXPECT_EQ(corrida.bajados(), 0);
    EXPECT_EQ(corrida.rehechos(), 0);
    EXPECT_EQ(corrida.comoQuedo(&a), std::nullopt);
}

} // namespace
