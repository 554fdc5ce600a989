#pragma once
// The headless install run: `--prueba` CARPETA [IDIOMA], optionally with `--reparar`.

#include "entry/linea_comandos.hpp"
#include "juego/juego.hpp"
#include "net/servidor.hpp"

namespace brimharrow {

// Installs or updates `juego` in modo.carpeta from `servidor`, printing progress lines and one final
// HECHO or FALLO line on standard output. Must be called before anything is written to standard
// output. Returns the exit status: 0 after success, 1 after failure.
int modoPrueba(const ModoPrueba& modo, Servidor servidor, Juego juego);

} // namespace brimharrow
