// The account-call relay on its own: how many calls run at once, how many wait, and that every call
// is answered once, with calls that block until the test lets them go.

#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/cola_principal.hpp"
#include "shell/relevo.hpp"

namespace brimharrow {
namespace {

// Calls that block until opened; it notes how many ran at once at most.
class Compuerta {
  public:
    Respuesta llamar(const LlamadaApi& l, std::stop_token parar) {
        std::unique_lock c(m_);
        ++dentro_;
        ++llamadas_;
        mayor_ = std::max(mayor_, dentro_);
        cv_.notify_all();
        cv_.wait(c, parar, [&] { return abierta_; });
        --dentro_;
        return Respuesta{.estado = 200 + static_cast<int>(l.id.get<std::int64_t>() % 2), .d = std::nullopt};
    }
    void abrir() {
        std::lock_guard c(m_);
        abierta_ = true;
        cv_.notify_all();
    }
    // Until `n` calls are inside at once.
    void esperarDentro(int n) {
        std::unique_lock c(m_);
        cv_.wait(c, [&] { return dentro_ >= n; });
    }
    int mayor() {
        std::lock_guard c(m_);
        return mayor_;
    }
    int llamadas() {
        std::lock_guard c(m_);
        return llamadas_;
    }

  private:
    std::mutex m_;
    std::condition_variable_any cv_;
    int dentro_ = 0, mayor_ = 0, llamadas_ = 0;
    bool abierta_ = false;
};

LlamadaApi llamada(int id) {
    return {id, "GET", "/api/lista", std::nullopt};
}

TEST(Relevo, UnasPocasALaVezUnasCuantasEsperanLasDemasFallanEnSeguida) {
    auto cola = std::make_shared<ColaPrincipal>();
    Compuerta compuerta;
    std::map<int, std::vector<int>> respuestas; // id -> the states it was answered with
    {
        Trabajos fondo(cola);
        Relevo relevo(
            fondo, [&](const LlamadaApi& l, std::stop_token p) { return compuerta.llamar(l, p); },
            [&](const LlamadaApi& l, const Respuesta& r) {
                respuestas[l.id.get<int>()].push_back(static_cast<int>(r.estado));
            });
        constexpr int kLlamadas = 100;
        const int admitidas = Relevo::aLaVez + static_cast<int>(Relevo::enEspera);
        for (int i = 0; i < kLlamadas; ++i)
            relevo.pedir(llamada(i));
        cola->procesar();
        // Those past the queue, answered at once as failed; the others not yet.
        ASSERT_EQ(respuestas.size(), static_cast<std::size_t>(kLlamadas - admitidas));
        for (const auto& [id, estados] : respuestas) {
            EXPECT_GE(id, admitidas);
            EXPECT_EQ(estados, std::vector<int>{0});
        }
        compuerta.esperarDentro(Relevo::aLaVez);
        compuerta.abrir();
        ASSERT_TRUE(cola->esperar([&] { return respuestas.size() == static_cast<std::size_t>(kLlamadas); }));
        fondo.terminar();
        cola->procesar();
        EXPECT_EQ(compuerta.mayor(), Relevo::aLaVez);
        EXPECT_EQ(compuerta.llamadas(), admitidas);
    }
    for (const auto& [id, estados] : respuestas)
        EXPECT_EQ(estados.size(), 1u) << "call " << id << " answered more than once";
    for (int id = 0; id < Relevo::aLaVez + static_cast<int>(Relevo::enEspera); ++id)
        EXPECT_EQ(respuestas[id], std::vector<int>{200 + id % 2}) << "call " << id << " got another's answer";
}

// A controller that ends stops the calls running; their answers never come.
TEST(Relevo, AlTerminarNoRespondeNada) {
    auto cola = std::make_shared<ColaPrincipal>();
    Compuerta compuerta;
    int respuestas = 0;
    {
        Trabajos fondo(cola);
        Relevo relevo(
            fondo, [&](const LlamadaApi& l, std::stop_token p) { return compuerta.llamar(l, p); },
            [&](const LlamadaApi&, const Respuesta&) { ++respuestas; });
        relevo.pedir(llamada(1));
        compuerta.esperarDentro(1);
    }
    cola->procesar();
    EXPECT_EQ(respuestas, 0);
}

} // namespace
} // namespace brimharrow
