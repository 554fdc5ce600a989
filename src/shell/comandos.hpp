#pragma once
// The page's commands as the controller knows them: each one a type of its own, read from the
// posted object here, once, at the edge, with its keys checked, and handed to the one handler bound
// to that type. A command that does not read as one of these is dropped whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace brimharrow {

// What the launcher runs on the install folder, one at a time.
enum class Orden { instalar, actualizar, reparar };

// "instalar", "actualizar", "reparar": the order's name in narration, diagnostics and messages.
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

// Every command the page may post, named under "a"; the keys each one needs, read and checked.
namespace comando {

// A name as a template argument: commands without keys are told apart by their name alone.
template <std::size_t N> struct Nombre {
    char texto[N];
    constexpr Nombre(const char (&t)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            texto[i] = t[i];
    }
};

// A command that carries nothing but its name.
template <Nombre N> struct Solo { static constexpr std::string_view nombre{N.texto, sizeof(N.texto) - 1}; };

using Listo = Solo<"listo">;           // the page is ready
using Idioma = Solo<"idioma">;         // the language changed (it comes as every command's does)
using Carpeta = Solo<"carpeta">;       // choose another install folder
using Instalar = Solo<"instalar">;     // install the game
using Reparar = Solo<"reparar">;       // repair it
using Reintentar = Solo<"reintentar">; // retry after a failure, or at once while waiting
using Volver = Solo<"volver">;         // leave a failure, back to the install screen
using Cancelar = Solo<"cancelar">;     // stop waiting for the network
using Pausa = Solo<"pausa">;           // pause the running order
using Reanudar = Solo<"reanudar">;     // resume it
using Jugar = Solo<"jugar">;           // start the game
using Olvidar = Solo<"olvidar">;       // forget the session
using GoogleNo = Solo<"google_no">;    // stop signing in through Google
using Abrir = Solo<"abrir">;           // show the game in the file manager
using Vuelta = Solo<"vuelta">;         // the player came back to the window
using Minimizar = Solo<"minimizar">;
using Cerrar = Solo<"cerrar">;
using Arrastrar = Solo<"arrastrar">;     // move the window with the pointer
using Mudar = Solo<"mudar">;             // move the installed game to the folder just chosen
using Usar = Solo<"usar">;               // take the folder just chosen as it is
using Desinstalar = Solo<"desinstalar">; // remove the installed game
using Ocultar = Solo<"ocultar">;         // asked on closing during an order: hide, the order goes on
using Salir = Solo<"salir">;             // asked on closing during an order: stop it and quit

// The game's display mode: "completa" or "ventana".
struct Inicio {
    static constexpr std::string_view nombre = "inicio";
    std::string modo;
};

// An account call to relay.
struct Api {
    static constexpr std::string_view nombre = "api";
    LlamadaApi llamada;
};

// Sign in through Google with this OAuth client id.
struct Google {
    static constexpr std::string_view nombre = "google";
    std::string cliente;
};

// The download rate limit in bytes per second for all downloads together, 0 for none.
struct Limite {
    static constexpr std::string_view nombre = "limite";
    // The largest the page may set: 10 GB/s, beyond any link.
    static constexpr std::int64_t maximo = 10'000'000'000;
    std::int64_t bytes;
};

// The player's own cache or mirror: the base URL of a copy of the release tree, tried before the
// release server; "" for none.
struct Espejo {
    static constexpr std::string_view nombre = "espejo";
    // The longest address the page may set, in bytes.
    static constexpr std::size_t maximo = 2048;
    std::string url;
};

// Open a web address (http or https) in the player's browser.
struct Enlace {
    static constexpr std::string_view nombre = "enlace";
    std::string url;
};

// Keep the launcher open while the game runs.
struct Quedarse {
    static constexpr std::string_view nombre = "quedarse";
    bool si;
};

} // namespace comando

using Comando =
    std::variant<comando::Listo, comando::Idioma, comando::Carpeta, comando::Instalar, comando::Reparar,
                 comando::Reintentar, comando::Volver, comando::Cancelar, comando::Pausa, comando::Reanudar,
                 comando::Jugar, comando::Inicio, comando::Api, comando::Olvidar, comando::Google,
                 comando::GoogleNo, comando::Abrir, comando::Enlace, comando::Vuelta, comando::Minimizar,
                 comando::Cerrar, comando::Arrastrar, comando::Limite, comando::Mudar, comando::Usar,
                 comando::Desinstalar, comando::Ocultar, comando::Salir, comando::Quedarse, comando::Espejo>;

inline constexpr std::size_t numeroDeComandos = std::variant_size_v<Comando>;

// A command as the page posted it: what it asks for, and the page's language when it came with it
// ("es" or "en"; another value counts as none), stored before the command runs once the player chose it.
struct ComandoPagina {
    Comando comando;
    std::optional<std::string> idioma;
};

// Whether `url` may be the player's cache or mirror: an absolute http or https URL with a host
// (urlAbsoluta) of at most Espejo::maximo bytes, all printable ASCII with no space, and without a
// query or a fragment, since the release tree's paths are appended to it.
bool direccionDeEspejo(std::string_view url);

// The command the page posted, or none when it is not an object, has no text under "a", names no
// command above or lacks one of its keys (or has it of another kind or out of its range): "bytes"
// an integer from 0 to Limite::maximo, "modo" one of the two modes, "si" a bool, "url" a web address
// (for "espejo": "" or a direccionDeEspejo()), "cliente" text, and the account call as llamadaApi()
// reads it.
std::optional<ComandoPagina> leerComando(const nlohmann::json& posted);

// The name the command is posted under.
std::string_view nombreDe(const Comando& comando);

// The position of command type C in Comando.
template <class C, std::size_t I = 0> constexpr std::size_t indiceDe() {
    static_assert(I < numeroDeComandos, "not a page command");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Comando>, C>)
        return I;
    else
        return indiceDe<C, I + 1>();
}

// The handlers of the page's commands, one per command type: a handler is bound to a type (whose
// name is the command's), and a decoded command goes to the handler of its type.
class TablaDeComandos {
  public:
    template <class C> void atar(std::function<void(const C&)> manejar) {
        manejadores_[indiceDe<C>()] = [manejar = std::move(manejar)](const Comando& c) {
            manejar(std::get<C>(c));
        };
    }
    // Whether every command has its handler.
    bool completa() const {
        for (const auto& m : manejadores_)
            if (!m) return false;
        return true;
    }
    // Runs the handler of the command's type; a command without one does nothing.
    void despachar(const Comando& comando) const {
        if (const auto& m = manejadores_[comando.index()]) m(comando);
    }

  private:
    std::array<std::function<void(const Comando&)>, numeroDeComandos> manejadores_;
};

} // namespace brimharrow
