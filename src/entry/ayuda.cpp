/*
 * Builds the launcher's usage text and its version report and returns both as strings, leaving the
 * printing to the caller. The usage text is one fixed literal. The version report is put together
 * on each call from the build's version and default server, the pinned certificate's fingerprint
 * and the release root keys, with fingerprint and keys cut to their first 16 characters.
 */
#include "entry/ayuda.hpp"

#include "firmas/raices.hpp"
#include "net/servidor.hpp"
#include "version.hpp"

namespace brimharrow {

namespace {

// The roots releases must be signed by, each by the start of its key.
std::string raices() {
    const auto& claves = firmas::clavesRaiz();
    // Without this return an empty list would skip the loop and leave a bare "root " in the
    // report.
    if (claves.empty()) return "not required (no root key trusted)";
    std::string r;
    // The separator is added only once r holds something, so two keys give "root ", the first
    // start, ", " and the second start. A key shorter than 16 characters is taken whole, since
    // substr stops at the end of the string.
    for (const auto& c : claves)
        r += (r.empty() ? "" : ", ") + c.substr(0, 16) + "…";
    return "root " + r;
}

} // namespace

// Nothing here is computed: the defaults it quotes, such as 12 seconds for --captura and "es" for
// --prueba, repeat values set in linea_comandos and have to change together with them.
std::string textoAyuda() {
    // The raw literal keeps line breaks and column spacing as typed. It starts right after the
    // parenthesis so that no blank line is printed first.
    return R"(Usage: brimharrow [--prueba FOLDER [LANGUAGE] [--reparar] [--limite MB/S]]
                  [--captura FILE [SECONDS]] [--guion SCRIPT]

The Brimharrow launcher: installs the game and keeps it at the current release, repairs it, signs
the player in and starts the game.

Modes
  (none)                      the launcher window
  --prueba FOLDER [LANGUAGE]  install or update the game in FOLDER without a window, printing progress
                              lines and a last HECHO or FALLO line; exit status 0 or 1. LANGUAGE (the
                              argument right after FOLDER, default "es") is written into the game's
                              settings
  --reparar                   with --prueba: hash every file instead of trusting the fingerprint cache
  --limite MB/S               with --prueba: all downloads together at most MB/S megabytes per second
  --captura FILE [SECONDS]    the page in an invisible window, saved as a PNG picture to FILE after
                              SECONDS (default 12)
  --guion SCRIPT              a JavaScript file run in the page a second after it loads (in snapshot
                              mode, before the picture)
  --help, --version           this text; the version, pinned certificate and default server
Other arguments are ignored.

Environment
  BRIMHARROW_SERVIDOR   the release server's base URL, instead of the build's default
  BRIMHARROW_CUENTAS    the account API's base URL (default: "cuentas" on the release server)
  BRIMHARROW_SESION     the session file, instead of the default below
  BRIMHARROW_ESPEJOS    mirrors or caches of the release tree (base URLs separated by spaces), tried
                        after the player's own and before the release's mirrors and the server
  BRIMHARROW_DEPURAR=1  allows the web inspector in the launcher window
  LANGUAGE, LC_ALL, LC_MESSAGES, LANG   the page's language until the player picks one
  XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME   where the files below go (~/.config,
                        ~/.local/share and ~/.local/state when unset)

Files
  $XDG_CONFIG_HOME/Brimharrow Lanzador/preferencias.json  language, install folder, display mode,
                                                         download limit, cache or mirror, staying
                                                         open while playing
  $XDG_DATA_HOME/Brimharrow Lanzador/sesion.json          the signed-in session (cookies)
  $XDG_STATE_HOME/Brimharrow Lanzador/brimharrow.log      the window's diagnostics, kept small
  $XDG_DATA_HOME/Brimharrow                               the default install folder
  $XDG_DATA_HOME/DefaultCompany/Brimharrow/Option.ini     the game's own settings
  In the install folder: Juego/ (the game), instalado.json, instalando.json, huellas.json,
  manifiesto.json, confianza.json (the newest signed release it took) and .lanzador.lock (held
  while a run works there: one run per folder).
)";
}

std::string textoVersion() {
    const std::string& huella = huellaCertificado();
    // Starting from a std::string makes each following + join text, and the conditional needs its
    // parentheses because + binds tighter than ?:.
    return std::string("brimharrow ") + BRIMHARROW_VERSION + "\n" + "pinned certificate: " +
           (huella.empty() ? "none (no server is trusted)" : huella.substr(0, 16) + "…") + "\n" +
           "default server: " + BRIMHARROW_SERVIDOR_POR_DEFECTO + "\n" + "release signatures: " + raices() +
           "\n";
}

} // namespace brimharrow
