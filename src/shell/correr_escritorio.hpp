#pragma once
// Starting the desktop launcher: the loader of the desktop module (GTK, WebKitGTK, the window host),
// which the launcher maps only when a window is wanted.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/cuentas.hpp"
#include "net/servidor.hpp"
#include "shell/programa.hpp"

namespace brimharrow {

// What the desktop launcher is started with.
struct Arranque {
    std::optional<Captura> captura = {}; // the snapshot mode, when asked for
    std::vector<std::string> argumentos; // the command line, program path first
    Servidor servidor;                   // the release server
    std::shared_ptr<Cuentas> cuentas;    // the account client
    Juego juego;                         // the game the launcher installs
    std::shared_ptr<Proxies> proxies;    // the way of both clients' connections
};

// Loads the desktop module and runs the desktop launcher until it quits, or, with a snapshot
// request, its invisible snapshot mode until the picture is taken. A second launcher started while
// one runs brings the first one to the front and ends. Returns the exit status; 2 when the module is
// missing or does not match. The main thread only.
int correrEscritorio(Arranque arranque);

// The module's one entry point, looked up by this name.
inline constexpr const char* entradaModuloEscritorio = "brimharrow_correr_escritorio";
using EntradaModuloEscritorio = int (*)(Arranque*);

} // namespace brimharrow
