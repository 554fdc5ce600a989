// Apart from the rest of the library: only a program that reaches for the process-wide server needs
// its roots (firmas/raices.hpp) linked in.
#include "net/red.hpp"
#include "net/servidor.hpp"

namespace brimharrow {

Servidor Servidor::delProceso() {
    return {Red::compartida(), servidor(), firmas::Confianza::delProceso(), espejosDelEntorno()};
}

} // namespace brimharrow
