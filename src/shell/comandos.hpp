#pragma once
// The page's commands as the controller knows them: names are read here, once, at the edge.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brimharrow {

// Every command the page may post under "a".
enum class Comando {
    listo,      // the page is ready
    idioma,     // the language changed (it comes under "idioma")
    carpeta,    // choose another install folder
    instalar,   // install the game
    reparar,    // repair it
    reintentar, // retry after a failure
    volver,     // leave a failure, back to the install screen
    pausa,      // pause the running order
    reanudar,   // resume it
    jugar,      // start the game
    inicio,     // the game's display mode
    api,        // relay an account call
    olvidar,    // forget the session
    google,     // sign in through Google
    googleNo,   // stop signing in through Google ("google_no")
    abrir,      // show the game in the file manager
    minimizar,
    cerrar,
    arrastrar,   // move the window with the pointer
    cancelar,    // stop waiting for the network
    limite,      // the download rate limit (under "bytes")
    vuelta,      // the player came back to the window
    enlace,      // open a web address in the player's browser (under "url")
    mudar,       // move the installed game to the folder just chosen
    usar,        // take the folder just chosen as it is
    desinstalar, // remove the installed game
    ocultar,     // asked on closing during an order: hide the window, the order goes on
    salir,       // asked on closing during an order: stop it and quit
    quedarse,    // keep the launcher open while the game runs (under "si")
};
// How many commands there are: a new one goes before this line and is named here if it is last.
inline constexpr std::size_t numeroDeComandos = static_cast<std::size_t>(Comando::quedarse) + 1;

// The command named `nombre`; none for a name the launcher does not know.
std::optional<Comando> comandoDe(std::string_view nombre);

// What the launcher runs on the install folder, one at a time.
enum class Orden { instalar, actualizar, reparar };

// "instalar", "actualizar", "reparar": the order's name in narration and diagnostics.
const char* nombreOrden(Orden orden);

// An account call the page asks the launcher to relay.
struct LlamadaApi {
    nlohmann::json id; // an integer, given back with the answer
    std::string metodo;
    std::string ruta;
    std::optional<nlohmann::json> cuerpo; // an object, or absent
};

// How deep objects and arrays may nest in a call's "cuerpo", the body itself being the first level.
// The account API's bodies are flat; copying, comparing or writing a JSON value recurses once per
// level, so a deeper body would run the launcher out of stack.
constexpr std::size_t nivelesCuerpo = 32;

// The call of a command {"a":"api","id":<integer>,"metodo":<text>,"ruta":<text>,"cuerpo":<object>?}.
// None when "id", "metodo" or "ruta" is missing or of another kind, or when "cuerpo" is an object
// nested deeper than nivelesCuerpo; a "cuerpo" that is not an object counts as absent. Method and
// route are checked by the account client, not here.
std::optional<LlamadaApi> llamadaApi(const nlohmann::json& comando);

} // namespace brimharrow
