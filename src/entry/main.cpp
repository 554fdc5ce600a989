#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "entry/ayuda.hpp"
#include "entry/linea_comandos.hpp"
#include "entry/modo_prueba.hpp"
#include "net/red.hpp"
#include "shell/correr_escritorio.hpp"

int main(int argc, char** argv) {
    // Past a file size limit a write must fail (and the run report it), not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const brimharrow::Modo modo = brimharrow::elegirModo(argc, argv);
    if (std::holds_alternative<brimharrow::ModoAyuda>(modo) ||
        std::holds_alternative<brimharrow::ModoVersion>(modo)) {
        const std::string texto = std::holds_alternative<brimharrow::ModoAyuda>(modo)
                                      ? brimharrow::textoAyuda()
                                      : brimharrow::textoVersion();
        std::fputs(texto.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A proxy variable that is not one is named and left out; the run goes on without it.
    for (const auto& aviso : brimharrow::Proxies::delProceso()->entorno().avisos)
        std::fprintf(stderr, "%s\n", aviso.c_str());
    if (const auto* prueba = std::get_if<brimharrow::ModoPrueba>(&modo)) {
        const int estado = brimharrow::modoPrueba(*prueba, brimharrow::Servidor::delProceso(),
                                                  brimharrow::Juego::brimharrow());
        // Process-wide clients may still have threads running; nothing needs tearing down, so skip
        // static destructors and leave with the flushed output.
        std::fflush(nullptr);
        std::_Exit(estado);
    }
    // The process-wide clients and the game's description are made here, once, and passed down.
    brimharrow::Arranque arranque{.argumentos = std::vector<std::string>(argv, argv + argc),
                                  .servidor = brimharrow::Servidor::delProceso(),
                                  .cuentas = brimharrow::Cuentas::compartida(),
                                  .juego = brimharrow::Juego::brimharrow(),
                                  .proxies = brimharrow::Proxies::delProceso()};
    if (const auto* c = std::get_if<brimharrow::ModoCaptura>(&modo))
        arranque.captura = brimharrow::Captura{c->archivo, c->segundos};
    const int estado = brimharrow::correrEscritorio(std::move(arranque));
    std::fflush(nullptr);
    std::_Exit(estado);
}
