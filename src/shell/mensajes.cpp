/*
 * Turns the launcher's results and failures into the JSON objects the page reads, told apart by
 * their "t" field, and wraps such an object in the script that delivers it. Nothing is kept
 * between calls, so the builders can run in any order. The diagnostics line is made by reading a
 * finished message back, so a key renamed in a builder must be renamed there too.
 */
#include "shell/mensajes.hpp"

#include "fallos/fallo.hpp"
#include "platform/plataforma.hpp"

namespace brimharrow {

// Compares component by component: with home "/home/ana", "/home/ana/juegos" gives "~/juegos",
// while "/home/anabel" comes back whole. Only the home path is normalised, so a `ruta` spelled
// "/home/./ana" does not match.
std::string abreviar(const std::filesystem::path& ruta) {
    auto casa = plataforma::carpetaPersonal();
    if (!casa) return ruta.string();
    auto c = casa->lexically_normal();
    if (!c.has_filename()) c = c.parent_path(); // "/home/ana/" -> "/home/ana"
    auto r = ruta.begin();
    for (auto it = c.begin(); it != c.end(); ++it, ++r)
        if (r == ruta.end() || *r != *it) return ruta.string();
    std::filesystem::path resto;
    for (; r != ruta.end(); ++r)
        resto /= *r;
    return resto.empty() ? "~" : "~/" + resto.string();
}

std::optional<std::string> scriptDeMensaje(const nlohmann::json& mensaje) {
    // dump() throws on invalid UTF-8 with its default error handler; the catch turns that into no
    // script.
    try {
        // Compact, and strict about UTF-8: a message with broken text is dropped whole.
        return "window.instalador&&instalador.mensaje(" + mensaje.dump() + ")";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

nlohmann::json mensajeProgreso(const Progreso& p) {
    nlohmann::json m = {{"t", "progreso"},        {"modo", nombreFase(p.modo)},
                        {"hecho", p.hecho},       {"total", p.total},
                        {"vel", p.vel},           {"resta", p.resta},
                        {"archivos", p.archivos}, {"totalArchivos", p.totalArchivos},
                        {"pausado", p.pausado},   {"porBajar", p.porBajar}};
    // Only while bytes come from elsewhere than the release server.
    if (p.propios > 0 || p.espejos > 0) m["procedencia"] = {{"propios", p.propios}, {"espejos", p.espejos}};
    return m;
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. Fallo is caught
// ahead of the general handlers, which would lose its key and flags.
nlohmann::json mensajeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Fallo& f) {
        nlohmann::json m{{"t", "error"}, {"clave", f.clave()}, {"detalle", f.detalle()}};
        // The page tells this one apart by the flag, never by the detail's words.
        if (f.carpetaEnUso()) m["enUso"] = true;
        if (f.caducada()) m["caducada"] = true;
        return m;
    } catch (const std::exception& e) {
        return {{"t", "error"}, {"clave", "otro"}, {"detalle", e.what()}};
    } catch (...) {
        return {{"t", "error"}, {"clave", "otro"}, {"detalle", "error desconocido"}};
    }
}

// The controller keeps this message and rewrites "segundos" with the time left when the page
// reloads during the wait.
nlohmann::json mensajeEspera(std::chrono::seconds pausa, const Fallo& fallo, const char* orden) {
    nlohmann::json m{{"t", "espera"},
                     {"segundos", pausa.count()},
                     {"clave", fallo.clave()},
                     {"detalle", fallo.detalle()},
                     {"orden", orden}};
    if (fallo.parado()) m["parado"] = true;
    return m;
}

std::optional<nlohmann::json> mensajeNovedades(const std::string& version, const Novedades& notas) {
    if (!notas.versiones) return std::nullopt;
    auto it = notas.versiones->find(version);
    if (it == notas.versiones->end()) return std::nullopt;
    // A named local, because `es` and `en` may refer to it until the JSON is built.
    const std::vector<std::string> vacia;
    const auto& es = it->second.es ? *it->second.es : vacia;
    // The fallback goes one way: an entry with only English notes leaves "es" empty. A list that
    // is present but empty counts as present.
    const auto& en = it->second.en ? *it->second.en : es;
    return nlohmann::json{{"t", "novedades"}, {"version", version}, {"es", es}, {"en", en}};
}

nlohmann::json mensajeApi(const nlohmann::json& id, const Respuesta& r) {
    return {{"t", "api"}, {"id", id}, {"estado", r.estado}, {"d", r.d ? *r.d : nlohmann::json(nullptr)}};
}

nlohmann::json mensajeGoogle(nlohmann::json resultado) {
    // Set last, so it replaces any "t" already in the result.
    resultado["t"] = "google";
    return resultado;
}

nlohmann::json mensajeJuego(const ResultadoJuego& r) {
    switch (r.caso) {
    case ResultadoJuego::Caso::abierto:
        return nullptr;
    case ResultadoJuego::Caso::rechazado:
        return {{"t", "jugar"}, {"r", r.motivo}, {"d", r.d}};
    case ResultadoJuego::Caso::yaAbierto:
        return {{"t", "error"}, {"clave", "abierto"}, {"detalle", ""}};
    case ResultadoJuego::Caso::noSeAbre:
        return {{"t", "error"}, {"clave", "otro"}, {"detalle", r.detalle}};
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

std::optional<std::string> lineaDeDiario(const nlohmann::json& m) {
    // Also stops the null that mensajeJuego gives for a started game.
    if (!m.is_object()) return std::nullopt;
    // A missing or non-text field reads as "?", so a refusal without "r" gives "jugar ?".
    auto texto = [&](const char* clave) {
        auto it = m.find(clave);
        return it != m.end() && it->is_string() ? it->get<std::string>() : std::string("?");
    };
    const std::string t = texto("t");
    if (t == "error") return "error " + texto("clave") + " " + texto("detalle");
    if (t == "jugar") return "jugar " + texto("r");
    if (t == "google")
        return m.value("ok", false) == true ? std::string("google ok") : "google " + texto("motivo");
    return std::nullopt;
}

} // namespace brimharrow
