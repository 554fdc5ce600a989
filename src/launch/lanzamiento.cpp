/*
 * Starts the game once the account server has granted a permission. lanzarJuego checks the
 * program's path, asks the server and passes the answer to permisoValido; when that yields
 * nothing, claveFallo turns the same answer into a reason. A granted permission becomes
 * environment variables, handed to the program starter after a last check for a running game.
 * abrirVigilado is a starter that also gives its caller a way to wait for the game's end.
 */
#include "launch/lanzamiento.hpp"

#include "platform/debajo.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "gamesettings/pantalla_del_juego.hpp"

using nlohmann::json;

namespace brimharrow {

namespace {

bool esBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The type is tested before get<bool>(), which throws on a mismatch, so 1 or "true" counts as
// false.
bool esVerdadero(const std::optional<json>& d, const char* clave) {
    if (!d) return false;
    auto it = d->find(clave);
    return it != d->end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into `d` itself and is valid only while that document lives unchanged; null
// covers both a missing key and a value of another type.
const std::string* texto(const json& d, const char* clave) {
    auto it = d.find(clave);
    return it != d.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

} // namespace

std::optional<std::string> base64Estricto(std::string_view t) {
    if (t.size() % 4 != 0) return std::nullopt;
    // Only trailing padding is set aside, so "=" anywhere else fails the alphabet check.
    std::size_t relleno = t.ends_with("==") ? 2 : t.ends_with('=') ? 1 : 0;
    if (!std::all_of(t.begin(), t.end() - static_cast<std::ptrdiff_t>(relleno), esBase64))
        return std::nullopt;
    std::string r(t.size() / 4 * 3, '\0');
    // The text is now plain groups of four, which EVP_DecodeBlock takes as they are.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                            reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to 3 bytes, and taking off
    // relleno = 2 leaves the single real one.
    r.resize(static_cast<std::size_t>(n) - relleno);
    return r;
}

std::optional<Permiso> permisoValido(const Respuesta& r) {
    if (r.estado != 200 || !esVerdadero(r.d, "ok")) return std::nullopt;
    // Dereferencing r.d is sound here because esVerdadero has already returned false for an answer
    // without a body.
    const std::string* permiso = texto(*r.d, "permiso");
    const std::string* cuenta = texto(*r.d, "cuenta");
    if (!permiso || !cuenta || cuenta->empty()) return std::nullopt;
    auto bytes = base64Estricto(*permiso);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    // The decoded bytes serve only to check the length; the game gets the text as received.
    return Permiso{*permiso, *cuenta};
}

std::string claveFallo(const Respuesta& r) {
    if (r.estado == 401) return "sesion";
    // Tested before the remaining statuses, so a 403 carrying this flag gives "falta_2fa" and not
    // "fallo".
    if (esVerdadero(r.d, "falta_2fa")) return "falta_2fa";
    if (r.estado == 0) return "sinred";
    if (r.estado == 404) return "nohay";
    if (r.estado >= 500 || r.estado == 429) return "sinred";
    return "fallo";
}

plataforma::Variables entornoDelJuego(const PedidoJuego& pedido, const Permiso& permiso) {
    std::optional<std::string> version = pedido.instalador->versionInstalada();
    if (!version) version = pedido.versionManifiesto;
    std::optional<std::string> pantalla = PantallaDelJuego(pedido.instalador->juego()).actual();
    if (!pantalla) pantalla = pedido.pantallaPreferida;
    return {
        {"BRIMHARROW_LANZADOR", version.value_or("0")},
        {"BRIMHARROW_PERMISO", permiso.permiso},
        {"BRIMHARROW_CUENTA", permiso.cuenta},
        {"BRIMHARROW_PANTALLA", pantalla.value_or(std::string(PantallaDelJuego::completa))},
    };
}

std::error_code abrirVigilado(const std::filesystem::path& ejecutable, const plataforma::Variables& variables,
                              EsperarJuego& esperar) {
    std::shared_ptr<plataforma::Hijo> hijo;
    if (auto ec = plataforma::abrirProgramaHijo(ejecutable, variables, hijo)) return ec;
    // The lambda shares ownership of the child, keeping it alive as long as any copy of `esperar`.
    // On a failed start `esperar` is left untouched.
    esperar = [hijo](std::stop_token parar) { return hijo->esperar(parar); };
    return {};
}

ResultadoJuego lanzarJuego(Cuentas& cuentas, const PedidoJuego& pedido, const AbrirPrograma& abrir,
                           std::stop_token parar) {
    // The program is started only from the install folder's own folders: a link on the way (the game
    // folder pointing at another place) would start something the launcher never installed.
    const Instalador& instalador = *pedido.instalador;
    if (!plataforma::sinEnlacesDebajo(instalador.carpeta(),
                                      instalador.ejecutable().lexically_relative(instalador.carpeta())))
        return {.caso = ResultadoJuego::Caso::noSeAbre, .detalle = "enlace simbólico en el camino del juego"};
    Respuesta r =
        cuentas.api("POST", "/api/lanzador/permiso", json{{"plataforma", instalador.juego().sistema}}, parar);
    auto permiso = permisoValido(r);
    if (!permiso) {
        ResultadoJuego rechazo{
            .caso = ResultadoJuego::Caso::rechazado, .motivo = claveFallo(r), .estado = r.estado};
        // Without a body, rechazo.d keeps its default empty object.
        if (r.d) rechazo.d = *r.d;
        return rechazo;
    }
    auto variables = entornoDelJuego(pedido, *permiso);
    // Asked after the server's answer, so a game started during that wait is still noticed; the
    // permission just obtained is then dropped.
    if (pedido.instalador->juegoAbierto()) return {.caso = ResultadoJuego::Caso::yaAbierto};
    if (std::error_code ec = abrir(pedido.instalador->ejecutable(), variables))
        return {.caso = ResultadoJuego::Caso::noSeAbre, .detalle = ec.message()};
    return {.caso = ResultadoJuego::Caso::abierto};
}

} // namespace brimharrow
