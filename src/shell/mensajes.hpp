#pragma once
// The messages the launcher sends to the page, and the script that delivers one.

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/cuentas.hpp"
#include "fallos/fallo.hpp"
#include "launch/lanzamiento.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

// The path with the home folder written as "~" when it starts with it (whole components only): how
// the page is shown a folder.
std::string abreviar(const std::filesystem::path& ruta);

// "window.instalador&&instalador.mensaje(<compact JSON>)": the page's handler, when the page has
// defined it. None when the message cannot be serialised (text that is not UTF-8).
std::optional<std::string> scriptDeMensaje(const nlohmann::json& mensaje);

// {"t":"progreso", "modo", "hecho", "total", "vel", "resta", "archivos", "totalArchivos",
// "pausado", "porBajar"}, and "procedencia": {"propios", "espejos"} while bytes come from the
// player's own mirrors or the release's.
nlohmann::json mensajeProgreso(const Progreso& p);

// {"t":"error","clave","detalle"}: a Fallo's key and detail, and "enUso":true when another run holds
// the install folder; any other error as "otro" with its description.
nlohmann::json mensajeError(const std::exception_ptr& error);

// {"t":"espera","segundos","clave":"red","detalle","orden"}: the order `orden` (its name for the page)
// lost the server; it is tried again by itself in `pausa` (whole seconds).
nlohmann::json mensajeEspera(std::chrono::seconds pausa, const Fallo& fallo, const char* orden);

// {"t":"novedades","version","es","en"} for the release `version`: its Spanish list (or empty), its
// English list (or the Spanish one, or empty). None when the document has no entry for it.
std::optional<nlohmann::json> mensajeNovedades(const std::string& version, const Novedades& notas);

// {"t":"api","id","estado","d"}: the answer to the page's account call `id`; "d" is the answer's
// object or null.
nlohmann::json mensajeApi(const nlohmann::json& id, const Respuesta& r);

// {"t":"google", ...}: the outcome of a Google sign-in as the sign-in gives it ("ok", and "codigo",
// "verificador", "vuelta" or "motivo").
nlohmann::json mensajeGoogle(nlohmann::json resultado);

// What the page is told of a launch that did not start the game: {"t":"jugar","r","d"} for a refusal,
// {"t":"error","clave":"abierto","detalle":""} when the game runs already (the controller shows that as
// a state of the main screen instead), {"t":"error","clave":"otro","detalle"} when the system could not
// start it. A started game has no message: null.
nlohmann::json mensajeJuego(const ResultadoJuego& r);

// The diagnostics line of a message to the page: failures shown ("error <clave> <detalle>"), refused
// game starts ("jugar <motivo>") and sign-in outcomes ("google ok" / "google <motivo>"). Only keys:
// never a body, a code or a token. None for every other message (account answers are noted with
// their call).
std::optional<std::string> lineaDeDiario(const nlohmann::json& mensaje);

} // namespace brimharrow
