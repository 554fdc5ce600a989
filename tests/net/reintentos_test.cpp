// The retry policy: what each kind of failure leads to, what costs an attempt and what does not, and
// how a group's hold and cancel reach it. No network: the attempts throw what a request would.

#include "net/reintentos.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "apoyo/esperar.hpp"
#include "fallos/fallo.hpp"
#include "net/mando.hpp"
#include "net/peticion.hpp"

namespace brimharrow {
namespace {

using namespace std::chrono_literals;
using prueba::esperarHasta;

// What the installer's download ladder says: a disk failure is final, a lost connection keeps what
// came, anything else starts again.
TrasFallo comoUnaDescarga(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const Fallo& f) {
        if (f.caso() == Fallo::Caso::disco) return TrasFallo::fallar;
        return f.sinConexion() ? TrasFallo::conservar : TrasFallo::deNuevo;
    } catch (...) {
        return TrasFallo::abandonar;
    }
}

struct Resultado {
    std::optional<bool> devuelto;     // what correr returned, none when it threw
    std::optional<std::string> fallo; // the text of the Fallo it threw
    bool fueConexionVieja = false;    // what it threw was still a ConexionVieja
    std::vector<Intento> intentos;    // what each call was told
    int deNuevo = 0;                  // calls of empezarDeNuevo
};

// Runs the policy over a script: each entry throws its exception, or (none) succeeds.
Resultado correr(int intentos, std::vector<std::function<void()>> guion, bool otraFuente = true) {
    Resultado r;
    Reintentos politica{intentos, 0ms, nullptr, comoUnaDescarga, [&] { ++r.deNuevo; }, otraFuente};
    try {
        r.devuelto = politica.correr([&](const Intento& i) {
            const std::size_t k = r.intentos.size();
            r.intentos.push_back(i);
            if (k < guion.size() && guion[k]) guion[k]();
            return true;
        });
    } catch (const ConexionVieja& f) {
        r.fueConexionVieja = true;
        r.fallo = f.detalle();
    } catch (const Fallo& f) {
        r.fallo = f.detalle();
    }
    return r;
}

TEST(Reintentos, CadaFalloLlevaALoQueElLlamadorDice) {
    const auto perdida = [] { throw Fallo::sinConexion("perdida"); };
    const auto ajena = [] { throw Fallo::red("ajena"); };
    const auto disco = [] { throw Fallo::disco("disco"); };
    const auto vieja = [] { throw ConexionVieja(Fallo::sinConexion("vieja")); };
    const auto otra = [] { throw std::runtime_error("otra"); };
    const auto espejoCortado = [] { throw OtraFuente(Fallo::sinConexion("cortado"), true); };
    const auto espejoAjeno = [] { throw OtraFuente(Fallo::red("del espejo"), false); };
    struct Caso {
        std::string nombre;
        int intentos;
        std::vector<std::function<void()>> guion;
        std::optional<bool> devuelto;
        std::optional<std::string> fallo;
        std::size_t llamadas;
        int deNuevo;
    };
    const std::vector<Caso> casos = {
        {"bien a la primera", 5, {}, true, std::nullopt, 1, 0},
        {"perdida y luego bien", 5, {perdida}, true, std::nullopt, 2, 0},
        {"ajena: de nuevo", 5, {ajena, ajena}, true, std::nullopt, 3, 2},
        {"disco: se acaba", 5, {disco}, std::nullopt, "disco", 1, 0},
        {"otra cosa: se abandona", 5, {otra}, false, std::nullopt, 1, 0},
        {"perdidas hasta agotar", 3, {perdida, perdida, perdida}, std::nullopt, "perdida", 3, 0},
        {"ajenas hasta agotar", 2, {ajena, ajena}, std::nullopt, "ajena", 2, 2},
        {"conexión vieja: otra vez sin gastar intento", 1, {vieja}, true, std::nullopt, 2, 0},
        {"conexión vieja dos veces: es una perdida", 1, {vieja, vieja}, std::nullopt, "vieja", 2, 0},
        {"vieja en cada intento", 2, {vieja, perdida, vieja}, true, std::nullopt, 4, 0},
        {"un espejo cortado: otra fuente sin gastar intento",
         1,
         {espejoCortado, espejoCortado},
         true,
         std::nullopt,
         3,
         0},
        {"bytes ajenos de un espejo: de nuevo, sin gastar intento",
         1,
         {espejoAjeno, espejoAjeno},
         true,
         std::nullopt,
         3,
         2},
        {"espejos y luego el servidor: sus intentos son los suyos",
         2,
         {espejoAjeno, ajena, espejoCortado, ajena},
         std::nullopt,
         "ajena",
         4,
         3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Resultado r = correr(c.intentos, c.guion);
        EXPECT_EQ(r.devuelto, c.devuelto);
        EXPECT_EQ(r.fallo, c.fallo);
        EXPECT_FALSE(r.fueConexionVieja) << "a stale connection given up on is a plain failure";
        EXPECT_EQ(r.intentos.size(), c.llamadas);
        EXPECT_EQ(r.deNuevo, c.deNuevo);
    }
}

// When the attempts do not make their sinks anew, a mirror's failure is one like any other.
TEST(Reintentos, OtraFuenteSoloCuandoCadaIntentoEmpiezaDeCero) {
    const Resultado r = correr(1, {[] { throw OtraFuente(Fallo::red("del espejo"), false); }}, false);
    EXPECT_EQ(r.fallo, "del espejo");
    EXPECT_EQ(r.intentos.size(), 1u);
    EXPECT_EQ(r.deNuevo, 1);
}

TEST(Reintentos, LaConexionViejaVaEnUnaNuevaConElMismoNumero) {
    const Resultado r = correr(3, {[] { throw ConexionVieja(Fallo::sinConexion("vieja")); },
                                   [] { throw Fallo::sinConexion("perdida"); }});
    ASSERT_EQ(r.intentos.size(), 3u);
    EXPECT_EQ(r.intentos[0].numero, 0);
    EXPECT_FALSE(r.intentos[0].conexionNueva);
    EXPECT_EQ(r.intentos[1].numero, 0);
    EXPECT_TRUE(r.intentos[1].conexionNueva);
    EXPECT_EQ(r.intentos[2].numero, 1);
    EXPECT_FALSE(r.intentos[2].conexionNueva) << "a counted attempt reuses connections again";
}

// An attempt cut short by a pause costs nothing: the next one waits for the release.
TEST(Reintentos, UnaPausaNoGastaIntentoYEsperaALaSuelta) {
    Mando mando;
    std::thread soltar;
    std::vector<Intento> vistos;
    bool retenidoAlSeguir = true;
    const bool hecho = Reintentos{1, 0ms, &mando, comoUnaDescarga, {}}.correr([&](const Intento& i) {
        vistos.push_back(i);
        if (vistos.size() == 1) {
            mando.retener(true);
            soltar = std::thread([&] { mando.retener(false); });
            throw Cancelado{};
        }
        retenidoAlSeguir = mando.retenido();
        return true;
    });
    soltar.join();
    EXPECT_TRUE(hecho);
    ASSERT_EQ(vistos.size(), 2u);
    EXPECT_EQ(vistos[1].numero, 0);
    EXPECT_FALSE(retenidoAlSeguir);
    // Without a group, nothing is a pause.
    EXPECT_THROW(
        (Reintentos{3, 0ms, nullptr, {}, {}}.correr([](const Intento&) -> bool { throw Cancelado{}; })),
        Cancelado);
}

// A cancel ends the pause between attempts at once (an hour here), and any attempt after it.
TEST(Reintentos, CancelarCortaLaEsperaEntreIntentos) {
    Mando mando;
    std::atomic<int> llamadas{0};
    std::thread cancelar([&] {
        esperarHasta([&] { return llamadas > 0; });
        mando.cancelar();
    });
    EXPECT_THROW(Reintentos({3, 1h, &mando, comoUnaDescarga, {}}).correr([&](const Intento&) -> bool {
        ++llamadas;
        throw Fallo::sinConexion("perdida");
    }),
                 Cancelado);
    cancelar.join();
    EXPECT_EQ(llamadas, 1);
    EXPECT_THROW((Reintentos{3, 0ms, &mando, {}, {}}.correr([](const Intento&) { return true; })), Cancelado);
}

TEST(Mando, EsperasQueTerminanConLaSueltaOConLaCancelacion) {
    Mando mando;
    EXPECT_TRUE(mando.esperarSuelto()) << "not held: at once";
    EXPECT_TRUE(mando.dormir(1ms));
    mando.retener(true);
    std::thread cancelar([&] {
        esperarHasta([&] { return mando.retenido(); });
        mando.cancelar();
    });
    EXPECT_FALSE(mando.esperarSuelto());
    cancelar.join();
    EXPECT_FALSE(mando.dormir(1h)) << "cancelled: no sleep";
    EXPECT_TRUE(mando.parada().stop_requested());
}

} // namespace
} // namespace brimharrow
