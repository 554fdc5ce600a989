#pragma once
// The relay of account calls: which calls may be sent (Cuentas::api relays them).

#include <string_view>

namespace brimharrow {

// "GET" or "POST", exactly.
bool metodoPermitido(std::string_view metodo);
// "/api/" then one or more of [a-z0-9_/-], and no "//" anywhere.
bool rutaPermitida(std::string_view ruta);

} // namespace brimharrow
