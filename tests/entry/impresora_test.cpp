#include "entry/impresora.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fallos/fallo.hpp"

namespace brimharrow {
namespace {

using namespace std::chrono_literals;

Progreso progreso(Fase modo, int archivos = 0) {
    return {.modo = modo, .archivos = archivos};
}

// Sizes are decimal: 3'510'000'000 bytes print as 3.51 GB. A porBajar of -1 drops the "por bajar"
// part, while 0 keeps it as 0.0 MB. What is shown is the smaller of porBajar and total minus
// hecho: with 12.5 of 12.8 GB done, 929 MB is cut to 300.0 MB. Neither resta nor pausado leaves a
// trace in the line.
TEST(LineaProgreso, Formatos) {
    const std::vector<std::pair<Progreso, std::string>> casos = {
        {{.modo = Fase::prep, .resta = -1, .porBajar = -1}, "prep 0.00/0.00 GB · 0.0 MB/s · 0/0"},
        {{.modo = Fase::desc,
          .hecho = 3'510'000'000,
          .total = 12'800'000'000,
          .vel = 41'700'000,
          .resta = 30,
          .archivos = 152,
          .totalArchivos = 410,
          .porBajar = 929'000'000},
         "desc 3.51/12.80 GB · 41.7 MB/s · 152/410 · por bajar 929.0 MB"},
        // Near its end, and at it, the download says what is left.
        {{.modo = Fase::desc,
          .hecho = 12'500'000'000,
          .total = 12'800'000'000,
          .archivos = 400,
          .totalArchivos = 410,
          .porBajar = 929'000'000},
         "desc 12.50/12.80 GB · 0.0 MB/s · 400/410 · por bajar 300.0 MB"},
        {{.modo = Fase::fin, .hecho = 9'000, .total = 9'000, .porBajar = 5'000'000},
         "fin 0.00/0.00 GB · 0.0 MB/s · 0/0 · por bajar 0.0 MB"},
        {{.modo = Fase::comp,
          .hecho = 1'234'000'000,
          .total = 9'876'000'000,
          .resta = -1,
          .archivos = 7,
          .totalArchivos = 9,
          .porBajar = -1},
         "comp 1.23/9.88 GB · 0.0 MB/s · 7/9"},
        {{.modo = Fase::desc, .total = 5, .totalArchivos = 1, .pausado = true, .porBajar = 0},
         "desc 0.00/0.00 GB · 0.0 MB/s · 0/1 · por bajar 0.0 MB"},
        {{.modo = Fase::reusa, .archivos = 3, .totalArchivos = 4, .porBajar = -1},
         "reusa 0.00/0.00 GB · 0.0 MB/s · 3/4"},
        {{.modo = Fase::fin, .porBajar = -1}, "fin 0.00/0.00 GB · 0.0 MB/s · 0/0"},
    };
    for (const auto& [p, linea] : casos)
        EXPECT_EQ(lineaProgreso(p), linea);
}

TEST(LineaHecho, SegundosRedondeadosYVersion) {
    EXPECT_EQ(lineaHecho(3.4, "1.2.0"), "HECHO en 3 s · versión 1.2.0");
    EXPECT_EQ(lineaHecho(62.7, "2025.3 beta"), "HECHO en 63 s · versión 2025.3 beta");
    EXPECT_EQ(lineaHecho(0.1, std::nullopt), "HECHO en 0 s · versión ?");
    // A version from the game's files is text of anyone's: its control bytes never reach the line raw.
    EXPECT_EQ(lineaHecho(1, std::string("1.0\0x\n\x1b[2J\\", 11)),
              "HECHO en 1 s · versión 1.0\\x00x\\x0a\\x1b[2J\\\\");
}

TEST(LineaFallo, CadaCasoYOtrosErrores) {
    // Takes any type by value and wraps it in an exception_ptr, so even a thrown int such as 42
    // can be tried without a try block.
    const auto linea = [](auto error) { return lineaFallo(std::make_exception_ptr(error)); };
    EXPECT_EQ(linea(Fallo::red("estado 404")), "FALLO red estado 404 red(\"estado 404\")");
    EXPECT_EQ(linea(Fallo::disco("No space left on device")),
              "FALLO disco No space left on device disco(\"No space left on device\")");
    // The detail appears twice: as it is, then inside the key, where its quotes gain a backslash.
    EXPECT_EQ(linea(Fallo::otro("ruta \"../x\"")), "FALLO otro ruta \"../x\" otro(\"ruta \\\"../x\\\"\")");
    // With no detail text the two separating spaces stay side by side, and the sizes appear in the
    // key alone.
    EXPECT_EQ(linea(Fallo::espacio(5'000'000'000, 1'200)), "FALLO espacio  espacio(5000000000, 1200)");
    EXPECT_EQ(linea(Fallo::abierto()), "FALLO abierto  abierto");
    EXPECT_EQ(linea(Fallo::programa()), "FALLO programa  programa");
    EXPECT_EQ(linea(std::runtime_error("sin memoria")), "FALLO sin memoria");
    EXPECT_EQ(linea(Cancelado()), "FALLO cancelado");
    EXPECT_EQ(linea(42), "FALLO error desconocido");
}

// A clock the test moves by hand, starting at the clock's epoch.
struct RelojFalso {
    // The atomic makes the clock impossible to copy, so the printers below get a lambda that
    // refers to it instead of the object itself.
    std::atomic<Instante::rep> ticks{0};
    Instante operator()() const { return Instante(Instante::duration(ticks.load())); }
    void fijar(Instante::duration d) { ticks = d.count(); }
};

TEST(ImpresoraProgreso, UnaLineaCadaDosSegundosDesdeLaUltimaImpresa) {
    RelojFalso reloj;
    std::vector<std::string> lineas;
    ImpresoraProgreso impresora([&](const std::string& l) { lineas.push_back(l); }, [&] { return reloj(); });

    // Each pair is the time of a report and whether it must print. The wait counts from the last
    // printed line, not from the last report: after the line at 2000 ms, the report at 3900 ms is
    // dropped and the one at 4000 ms prints.
    const std::vector<std::pair<Instante::duration, bool>> informes = {
        {0ms, true}, // the first one always prints, even at the clock's epoch
        {500ms, false},  {1000ms, false},
        {1900ms, false}, {2000ms, true}, // exactly 2 s after the printed one
        {3900ms, false},                 // 1.9 s after the last printed, 3.4 s after a dropped one
        {4000ms, true},
    };
    std::vector<std::string> esperadas;
    for (std::size_t i = 0; i < informes.size(); ++i) {
        reloj.fijar(informes[i].first);
        // The index goes in as the file count, so each report has its own text and the comparison
        // shows which ones got through, not just how many.
        impresora.imprimir(progreso(Fase::desc, static_cast<int>(i)));
        if (informes[i].second) esperadas.push_back(lineaProgreso(progreso(Fase::desc, static_cast<int>(i))));
    }
    EXPECT_EQ(lineas, esperadas);

    // The final line is not throttled.
    impresora.escribir("HECHO");
    // The clock still stands at 4000 ms, when a progress line was just printed, so imprimir would
    // have dropped this one.
    EXPECT_EQ(lineas.back(), "HECHO");
}

TEST(ImpresoraProgreso, InformesSimultaneosDanUnaSolaLinea) {
    RelojFalso reloj; // never moves: every report arrives at the same instant
    // A race may not show in a single try, hence twenty rounds, each with a new printer that has
    // printed nothing yet.
    for (int ronda = 0; ronda < 20; ++ronda) {
        std::vector<std::string> lineas;
        // A slow write keeps the first report busy while the others arrive.
        const auto lenta = [&](const std::string& l) {
            std::this_thread::sleep_for(1ms);
            lineas.push_back(l);
        };
        ImpresoraProgreso impresora(lenta, [&] { return reloj(); });
        // Holds the eight threads until the last one arrives, so their reports reach the printer
        // as close together as possible.
        std::latch salida(8);
        std::vector<std::thread> hilos;
        for (int i = 0; i < 8; ++i)
            hilos.emplace_back([&] {
                salida.arrive_and_wait();
                impresora.imprimir(progreso(Fase::fin));
            });
        for (auto& h : hilos)
            h.join();
        // Checking the time and recording the print must be one step. If they were apart, several
        // threads could find that nothing had been printed yet and each write its own line.
        ASSERT_EQ(lineas.size(), 1u) << "round " << ronda;
    }
}

TEST(ImpresoraProgreso, HilosConcurrentesSoloEntrelazanLineasEnteras) {
    // Every report is 2 s after the previous one, so every report prints.
    std::atomic<Instante::rep> ticks{0};
    // The clock callback adds raw ticks, so the two seconds are converted to the clock's own unit
    // first.
    const auto paso = std::chrono::duration_cast<Instante::duration>(2s).count();
    std::string salida; // deliberately unguarded: the printer's lock must cover the write
    ImpresoraProgreso impresora([&](const std::string& l) { salida += l + "\n"; },
                                [&] { return Instante(Instante::duration(ticks.fetch_add(paso))); });
    constexpr int hilos = 8, porHilo = 200;
    std::vector<std::thread> trabajo;
    // The thread number is captured by copy, because the loop changes it while earlier threads are
    // still running.
    for (int h = 0; h < hilos; ++h)
        trabajo.emplace_back([&, h] {
            for (int i = 0; i < porHilo; ++i)
                impresora.imprimir(progreso(Fase::desc, h));
        });
    for (auto& t : trabajo)
        t.join();

    std::vector<int> porArchivo(hilos, 0);
    std::size_t inicio = 0;
    // Cuts the output at each newline; when none is left, inicio stands just after the last one.
    for (std::size_t fin; (fin = salida.find('\n', inicio)) != std::string::npos; inicio = fin + 1) {
        const std::string linea = salida.substr(inicio, fin - inicio);
        int h = 0;
        // Looks for the thread whose line this is. If h reaches hilos, no thread could have
        // written this text whole.
        for (; h < hilos && linea != lineaProgreso(progreso(Fase::desc, h)); ++h) {
        }
        ASSERT_LT(h, hilos) << "mixed line: " << linea;
        ++porArchivo[h];
    }
    // No bytes may follow the last newline.
    EXPECT_EQ(inicio, salida.size());
    // All 200 reports of each thread must print, which also needs the clock to be read under the
    // printer's lock: a thread holding an older reading could otherwise come second and be
    // dropped.
    for (int h = 0; h < hilos; ++h)
        EXPECT_EQ(porArchivo[h], porHilo);
}

} // namespace
} // namespace brimharrow
