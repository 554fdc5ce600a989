/*
 * Exercises a work queue shared by threads, two orderings of its input, and a memo of file
 * digests. The queue and the size ordering work on pointers into a list of entries, so that list
 * must outlive them and must not grow once its addresses are taken. The memo tests write real
 * files in a temporary folder and compare the results with one known digest. Thread results are
 * read only after the threads have been joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "apoyo/carpeta_temporal.hpp"
#include "installer/cola.hpp"

using namespace brimharrow;
using prueba::CarpetaTemporal;
using prueba::escribir;

namespace {

// The digest stays empty because the tests built on this helper look at paths and sizes alone.
ArchivoMan archivo(std::string ruta, std::int64_t tamano = 0) {
    return {std::move(ruta), "", tamano};
}

std::vector<std::string> rutas(const Entradas& lista) {
    std::vector<std::string> r;
    for (const ArchivoMan* a : lista)
        r.push_back(a->ruta.str());
    return r;
}

TEST(Cola, MuchosTrabajadoresRecibenCadaArchivoUnaVezYLuegoNada) {
    const ListaArchivos lista{archivo("a"), archivo("b"), archivo("c")};
    Cola cola(direccionesDe(lista));
    constexpr int trabajadores = 8;
    // The count must equal the number of threads: with fewer arrivals, arrive_and_wait would block
    // forever.
    std::latch salida(trabajadores);
    // Sized before the threads start, and thread t writes only slot t, so no lock is needed.
    std::vector<std::vector<std::string>> recibidos(trabajadores);
    std::vector<int> nadas(trabajadores, 0);
    {
        // Leaving this block joins the threads, which makes the results complete before they are
        // counted.
        std::vector<std::jthread> hilos;
        for (int t = 0; t < trabajadores; ++t)
            hilos.emplace_back([&, t] {
                salida.arrive_and_wait(); // all ask at the same moment
                while (auto a = cola.siguiente())
                    recibidos[t].push_back(a->ruta.str());
                ++nadas[t];
                if (!cola.siguiente()) ++nadas[t]; // nothing stays nothing
            });
    }
    // Which worker gets which file is left open; a file handed out twice would count 2, a lost one
    // would have no key.
    std::map<std::string, int> veces;
    for (const auto& r : recibidos)
        for (const auto& ruta : r)
            ++veces[ruta];
    EXPECT_EQ(veces, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
    for (int n : nadas)
        EXPECT_EQ(n, 2);
}

TEST(Cola, EnOrdenYVaciaNoDaNada) {
    const ListaArchivos lista{archivo("x"), archivo("y")};
    Cola cola(direccionesDe(lista));
    EXPECT_EQ(cola.siguiente(), &lista[0]) << "the entry itself, not a copy";
    EXPECT_EQ(cola.siguiente()->ruta, "y");
    EXPECT_FALSE(cola.siguiente());

    Cola vacia({});
    EXPECT_FALSE(vacia.siguiente());
    EXPECT_FALSE(vacia.siguiente());
}

TEST(Ordenes, PorTamanoMayorPrimeroYEstable) {
    // A and C tie at 5, so stability shows in A staying ahead of C.
    const ListaArchivos archivos{archivo("A", 5), archivo("B", 9), archivo("C", 5), archivo("D", 1)};
    Entradas lista = direccionesDe(archivos);
    ordenarPorTamano(lista);
    EXPECT_EQ(rutas(lista), (std::vector<std::string>{"B", "A", "C", "D"}));

    // Many equal sizes: a non-stable sort would be likely to shuffle them.
    ListaArchivos muchos;
    std::vector<std::string> esperado;
    for (int i = 0; i < 100; ++i) {
        // Odd numbers get size 7 and even ones 3, so f1, f3 ... f99 come first, then f0, f2 ...
        // f98.
        muchos.push_back(archivo("f" + std::to_string(i), i % 2 ? 7 : 3));
        if (i % 2) esperado.push_back("f" + std::to_string(i));
    }
    for (int i = 0; i < 100; i += 2)
        esperado.push_back("f" + std::to_string(i));
    // Addresses are taken after the last push_back, since growth could move the entries.
    Entradas iguales = direccionesDe(muchos);
    ordenarPorTamano(iguales);
    EXPECT_EQ(rutas(iguales), esperado);
}

TEST(Ordenes, CandidatosConElNombrePrimeroSinCambiarElOrdenDeCadaGrupo) {
    // The match is case-sensitive and by substring: level10 counts for "level1", LEVEL1 does not.
    std::vector<std::string> r{"a/x.bin", "b/level1.bin", "c/LEVEL1.bin", "d/level10.bin"};
    ordenarCandidatos(r, "level1");
    EXPECT_EQ(r, (std::vector<std::string>{"b/level1.bin", "d/level10.bin", "a/x.bin", "c/LEVEL1.bin"}));
}

constexpr const char* huellaAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Memo, CalculaUnaVezYRecuerda) {
    CarpetaTemporal t;
    escribir(t / "f", "abc");
    Memo memo;
    EXPECT_EQ(memo.huella(t / "f"), huellaAbc);
    // A second call must not read the file again: the changed content goes unnoticed.
    escribir(t / "f", "otra cosa");
    EXPECT_EQ(memo.huella(t / "f"), huellaAbc);
}

TEST(Memo, ArchivoIlegibleNoDaNadaYSeReintenta) {
    CarpetaTemporal t;
    Memo memo;
    EXPECT_FALSE(memo.huella(t / "falta"));
    std::filesystem::create_directory(t / "carpeta"); // opens, but cannot be read as a file
    EXPECT_FALSE(memo.huella(t / "carpeta"));

    // The earlier failure for this path must not have been remembered, or the new file would go
    // unseen.
    escribir(t / "falta", "abc");
    EXPECT_EQ(memo.huella(t / "falta"), huellaAbc);
}

TEST(Memo, LlamadasSimultaneasDanLaMismaHuella) {
    CarpetaTemporal t;
    escribir(t / "f", "abc");
    // One memo serves all the threads; the test fixes the answer, not how often the file is read.
    Memo memo;
    constexpr int hilos = 8;
    std::latch salida(hilos);
    std::vector<std::optional<std::string>> r(hilos);
    {
        std::vector<std::jthread> h;
        for (int i = 0; i < hilos; ++i)
            h.emplace_back([&, i] {
                salida.arrive_and_wait();
                r[i] = memo.huella(t / "f");
            });
    }
    for (const auto& x : r)
        EXPECT_EQ(x, huellaAbc);
}

} // namespace
