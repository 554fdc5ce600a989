// The choice among a run's sources, on a clock of the test's own: which source takes the next
// request by what each has in flight and how fast it delivers, a mirror set aside after a failure or
// a stall and back after its back-off, the release server only when no mirror is left; and which of
// them count as delivering for the progress.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/fuentes.hpp"

using namespace brimharrow;
using namespace std::chrono_literals;

namespace {

const Instante t0 = Instante{} + 1h;
constexpr std::int64_t MB = 1'000'000;
const PlazosFuentes plazos{.apartado = 10s, .apartadoMaximo = 40s, .reciente = 4s};

// The player's own mirror A (0), the release's mirror B (1), the release server (2).
constexpr std::size_t A = 0, B = 1, servidor = 2;
Fuentes dosEspejos() {
    return Fuentes({"http://cache.lan/"}, {"https://espejo.example"}, "https://servidor.example", plazos);
}

// `fuente`, which has a request in flight, delivers `porSegundo` bytes over the second from `desde`, in
// four parts: its throughput is measured.
void entrega(Fuentes& f, std::size_t fuente, std::int64_t porSegundo, Instante desde) {
    for (int i = 1; i <= 4; ++i)
        f.recibidos(fuente, porSegundo / 4, desde + i * 250ms);
}

TEST(Fuentes, CadaPeticionVaALaFuenteQueAntesTermina) {
    struct Caso {
        std::string nombre;
        std::function<void(Fuentes&)> antes; // what happened before the request
        std::int64_t bytes;                  // the request's size
        Instante cuando;
        std::size_t esperada;
    };
    const std::vector<Caso> casos = {
        {"nothing measured or in flight: the player's own first", [](Fuentes&) {}, 5 * MB, t0, A},
        {"the first busy: the other mirror", [](Fuentes& f) { EXPECT_EQ(f.tomar(50 * MB, t0), A); }, 5 * MB,
         t0, B},
        {"the one with less in flight",
         [](Fuentes& f) {
             EXPECT_EQ(f.tomar(50 * MB, t0), A);
             EXPECT_EQ(f.tomar(10 * MB, t0), B);
         },
         5 * MB, t0, B},
        {"the faster one, though it has more in flight",
         [](Fuentes& f) {
             EXPECT_EQ(f.tomar(50 * MB, t0), A);
             EXPECT_EQ(f.tomar(10 * MB, t0), B);
             entrega(f, A, 20 * MB, t0); // 30 MB left at 20 MB/s: 1.75 s with 5 MB more
             entrega(f, B, 2 * MB, t0);  // 8 MB left at 2 MB/s: 6.5 s
         },
         5 * MB, t0 + 1s, A},
        {"the slower one for a small request while the faster has much in flight",
         [](Fuentes& f) {
             EXPECT_EQ(f.tomar(100 * MB, t0), A);
             EXPECT_EQ(f.tomar(2 * MB, t0), B);
             entrega(f, A, 20 * MB, t0); // 80 MB left at 20 MB/s: 4 s
             entrega(f, B, 2 * MB, t0);  // done: 0.5 s for 1 MB
         },
         1 * MB, t0 + 1s, B},
        {"a mirror not measured yet counts as fast as the best measured",
         [](Fuentes& f) {
             EXPECT_EQ(f.tomar(10 * MB, t0), A);
             entrega(f, A, 4 * MB, t0); // 6 MB left at 4 MB/s
         },
         5 * MB, t0 + 1s, B},
        {"the time it sat idle does not lower its figure",
         [](Fuentes& f) {
             EXPECT_EQ(f.tomar(20 * MB, t0), A);
             EXPECT_EQ(f.tomar(16 * MB, t0), B);
             entrega(f, A, 20 * MB, t0);
             entrega(f, B, 16 * MB, t0);
             f.soltar(A, 0, t0 + 1s);
             f.soltar(B, 0, t0 + 1s);
             // A sits idle for a minute, then delivers as fast as before: still 20 MB/s against B's 16
             // (counted over the idle minute too, its figure would fall below B's).
             EXPECT_EQ(f.tomar(20 * MB, t0 + 61s), A);
             entrega(f, A, 20 * MB, t0 + 61s);
             f.soltar(A, 0, t0 + 62s);
         },
         30 * MB, t0 + 62s, A},
        {"a failed mirror is passed over", [](Fuentes& f) { f.apartar(A, t0); }, 5 * MB, t0 + 1s, B},
        {"a stalled mirror: its work in flight keeps new work away, and once told it is set aside",
         [](Fuentes& f) {
             EXPECT_EQ(f.tomar(5 * MB, t0), A);
             EXPECT_EQ(f.tomar(5 * MB, t0), B);
             entrega(f, A, 10 * MB, t0);
             entrega(f, B, 10 * MB, t0);
             EXPECT_EQ(f.tomar(5 * MB, t0 + 1s), A);
             EXPECT_EQ(f.tomar(5 * MB, t0 + 1s), B);
             // A brings nothing more; B goes on.
             entrega(f, B, 10 * MB, t0 + 1s);
             EXPECT_EQ(f.tomar(1 * MB, t0 + 2s), B);
             entrega(f, B, 10 * MB, t0 + 2s);
             // Told at last: without it, A, with nothing in flight any more, would tie with B and win.
             f.apartar(A, t0 + 6s);
             f.soltar(A, 5 * MB, t0 + 6s);
         },
         50 * MB, t0 + 6s, B},
        {"every mirror set aside: the release server",
         [](Fuentes& f) {
             f.apartar(A, t0);
             f.apartar(B, t0);
         },
         5 * MB, t0 + 9s, servidor},
        {"back after its back-off", [](Fuentes& f) { f.apartar(A, t0); }, 5 * MB, t0 + 10s, A},
        {"its requests in flight failing too do not lengthen it",
         [](Fuentes& f) {
             f.apartar(A, t0);
             f.apartar(A, t0 + 1s);
             f.apartar(A, t0 + 2s);
         },
         5 * MB, t0 + 10s, A},
        {"set aside again: for twice as long",
         [](Fuentes& f) {
             f.apartar(A, t0);
             f.apartar(A, t0 + 10s);
         },
         5 * MB, t0 + 29s, B},
        {"set aside again: back after twice as long",
         [](Fuentes& f) {
             f.apartar(A, t0);
             f.apartar(A, t0 + 10s);
         },
         5 * MB, t0 + 30s, A},
        {"never longer than the longest back-off",
         [](Fuentes& f) {
             Instante t = t0;
             for (int i = 0; i < 6; ++i) {
                 f.apartar(A, t);
                 f.apartar(B, t);
                 t += 41s;
             }
         },
         5 * MB, t0 + 5 * 41s + 40s, A},
        {"the server is never set aside",
         [](Fuentes& f) {
             f.apartar(A, t0);
             f.apartar(B, t0);
             f.apartar(servidor, t0);
         },
         5 * MB, t0 + 1s, servidor},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Fuentes f = dosEspejos();
        c.antes(f);
        EXPECT_EQ(f.tomar(c.bytes, c.cuando), c.esperada);
    }
}

TEST(Fuentes, SinEspejosTodoVaAlServidor) {
    Fuentes f({}, {}, "https://servidor.example", plazos);
    EXPECT_FALSE(f.hayEspejos());
    EXPECT_EQ(f.tomar(5 * MB, t0), f.servidor());
    f.apartar(f.servidor(), t0);
    EXPECT_EQ(f.tomar(5 * MB, t0), f.servidor());
    EXPECT_EQ(f.entregando(t0).propias + f.entregando(t0).espejos, 0);
}

// A base named twice, or the release server's own, is one source, at its first place and kind.
TEST(Fuentes, UnaBaseRepetidaEsUnaFuente) {
    Fuentes f({"http://cache.lan/", "http://cache.lan"},
              {"http://cache.lan", "https://servidor.example/", "https://e"}, "https://servidor.example",
              plazos);
    ASSERT_EQ(f.cuantas(), 3u);
    EXPECT_EQ(f.clase(0), Fuentes::Clase::propia);
    EXPECT_EQ(f.base(1), "https://e");
    EXPECT_EQ(f.clase(1), Fuentes::Clase::espejo);
    EXPECT_EQ(f.clase(2), Fuentes::Clase::servidor);
}

// What the progress says: the mirrors of each kind whose bytes are recent, never the server.
TEST(Fuentes, EntreganLasQueTrajeronBytesHacePoco) {
    Fuentes f = dosEspejos();
    EXPECT_EQ(f.tomar(MB, t0), A);
    EXPECT_EQ(f.tomar(MB, t0), B);
    const auto nada = f.entregando(t0);
    EXPECT_EQ(nada.propias, 0);
    EXPECT_EQ(nada.espejos, 0);
    f.recibidos(A, 1000, t0 + 1s);
    f.recibidos(B, 1000, t0 + 3s);
    f.recibidos(servidor, 1000, t0 + 3s);
    const auto ambos = f.entregando(t0 + 4s);
    EXPECT_EQ(ambos.propias, 1);
    EXPECT_EQ(ambos.espejos, 1);
    const auto uno = f.entregando(t0 + 6s);
    EXPECT_EQ(uno.propias, 0) << "A's last bytes are 5 s old";
    EXPECT_EQ(uno.espejos, 1);
}

} // namespace
