#pragma once
// The relay of the page's account calls: which calls may be sent, and the page command "api".

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts/cuentas.hpp"
#include "accounts/mensajero.hpp"

namespace brimharrow {

// "GET" or "POST", exactly.
bool metodoPermitido(std::string_view metodo);
// "/api/" then one or more of [a-z0-9_/-], and no "//" anywhere.
bool rutaPermitida(std::string_view ruta);

// The page command {"a":"api","id":<integer>,"metodo":<text>,"ruta":<text>,"cuerpo":<object>?}.
// With "id", "metodo" and "ruta" of those kinds, relays the call on a thread of its own and then
// sends {"t":"api","id":…,"estado":…,"d":<object or null>} through `enviar`; returns true. A command
// lacking any of them, or holding one of another kind, is ignored: returns false, sends nothing.
// A "cuerpo" that is not an object counts as absent. Returns at once.
bool comandoApi(const std::shared_ptr<Cuentas>& cuentas, const nlohmann::json& comando, Mensajero enviar);

} // namespace brimharrow
