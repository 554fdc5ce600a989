// The page's commands, read as the window hands them to the controller: the bytes are read as JSON
// the way the window reads a posted message, then as a typed command. Whatever the bytes:
//  - a name reads only as the one command it names: one command, one name, no byte more or less (a
//    NUL, a case change or trailing text makes another name);
//  - a command reads exactly when it is an object whose "a" names a command and whose keys are
//    what that command takes ("bytes" an integer from 0 to the limit's most, "modo" one of the two
//    modes, "si" a bool, "url" an http or https address, "cliente" text, the account call as below),
//    and then carries those values; the language comes with it exactly when "idioma" is "es" or "en";
//  - an account call reads exactly when "id" is an integer, "metodo" and "ruta" are strings and
//    "cuerpo", when it is an object, nests no deeper than nivelesCuerpo; "cuerpo" exactly when the
//    command's is an object;
//  - a command read, written back as the page would post it, reads the same;
//  - the launcher's answer to a call carries the same "id" and reaches the page (its script is built).

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun.hpp"
#include "shell/comandos.hpp"
#include "shell/mensajes.hpp"

using namespace brimharrow;
using fuzz::exigir;
using json = nlohmann::json;

namespace {

// The name each command was first read from, across the whole run.
std::array<std::optional<std::string>, numeroDeComandos>& nombresVistos() {
    static std::array<std::optional<std::string>, numeroDeComandos> vistos;
    return vistos;
}

// How deep objects and arrays nest in `valor` (0 for a scalar), counted without recursion.
std::size_t profundidad(const json& valor) {
    std::size_t mayor = 0;
    std::vector<std::pair<const json*, std::size_t>> pendientes{{&valor, 1}};
    while (!pendientes.empty()) {
        const auto [v, nivel] = pendientes.back();
        pendientes.pop_back();
        if (!v->is_structured()) continue;
        mayor = std::max(mayor, nivel);
        for (const auto& hijo : *v)
            pendientes.emplace_back(&hijo, nivel + 1);
    }
    return mayor;
}

// The command's text for a failure's report, never one too deep to write.
std::string texto(const json& j) {
    return profundidad(j) > 4 * nivelesCuerpo ? "(nested too deep to show)"
                                              : j.dump(-1, ' ', false, json::error_handler_t::replace);
}

const json* campo(const json& c, const char* clave) {
    if (!c.is_object()) return nullptr;
    auto i = c.find(clave);
    return i == c.end() ? nullptr : &*i;
}

// The command as the page posts it.
json escrito(const ComandoPagina& c) {
    json j{{"a", std::string(nombreDe(c.comando))}};
    if (c.idioma) j["idioma"] = *c.idioma;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, comando::Inicio>) j["modo"] = v.modo;
            if constexpr (std::is_same_v<T, comando::Google>) j["cliente"] = v.cliente;
            if constexpr (std::is_same_v<T, comando::Limite>) j["bytes"] = v.bytes;
            if constexpr (std::is_same_v<T, comando::Enlace>) j["url"] = v.url;
            if constexpr (std::is_same_v<T, comando::Quedarse>) j["si"] = v.si;
            if constexpr (std::is_same_v<T, comando::Api>) {
                j["id"] = v.llamada.id;
                j["metodo"] = v.llamada.metodo;
                j["ruta"] = v.llamada.ruta;
                if (v.llamada.cuerpo) j["cuerpo"] = *v.llamada.cuerpo;
            }
        },
        c.comando);
    return j;
}

void probarNombre(std::string_view nombre) {
    const auto leido = leerComando(json{{"a", std::string(nombre)}});
    const auto otra = leerComando(json{{"a", std::string(nombre)}});
    exigir(leido.has_value() == otra.has_value() &&
               (!leido || leido->comando.index() == otra->comando.index()),
           "the same name read twice gives different commands", nombre);
    if (!leido) return;
    const auto indice = leido->comando.index();
    exigir(nombreDe(leido->comando) == nombre, "a command read from a name that is not its own", nombre);
    for (unsigned char c : nombre)
        exigir((c >= 'a' && c <= 'z') || c == '_', "a command name has a byte other than a-z and _", nombre);
    auto& visto = nombresVistos()[indice];
    if (!visto)
        visto = std::string(nombre);
    else
        exigir(*visto == nombre, "two names read as the same command", nombre);
    // Any byte more or less is another name.
    for (const auto& otroNombre :
         {std::string(nombre.substr(0, nombre.size() - 1)), std::string(nombre) + '\0'}) {
        const auto otroLeido = leerComando(json{{"a", otroNombre}});
        exigir(!otroLeido || otroLeido->comando.index() != indice,
               "a name cut short or with a NUL after it reads as the same command", nombre);
    }
}

template <std::size_t... I> bool esNombreDe(std::string_view nombre, std::index_sequence<I...>) {
    return ((std::variant_alternative_t<I, Comando>::nombre == nombre) || ...);
}

// Whether `nombre` names one of the commands.
bool esNombre(std::string_view nombre) {
    return esNombreDe(nombre, std::make_index_sequence<numeroDeComandos>());
}

// Whether the command's own keys are what it takes, told from the JSON alone.
bool clavesValidas(std::string_view nombre, const json& c) {
    const json* v = nullptr;
    if (nombre == "limite") {
        v = campo(c, "bytes");
        if (!v || !v->is_number_integer()) return false;
        if (v->is_number_unsigned())
            return v->get<std::uint64_t>() <= static_cast<std::uint64_t>(comando::Limite::maximo);
        return v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= comando::Limite::maximo;
    }
    if (nombre == "inicio") return (v = campo(c, "modo")) && (*v == "completa" || *v == "ventana");
    if (nombre == "quedarse") return (v = campo(c, "si")) && v->is_boolean();
    if (nombre == "google") return (v = campo(c, "cliente")) && v->is_string();
    if (nombre == "enlace") {
        if (!(v = campo(c, "url")) || !v->is_string()) return false;
        std::string inicio = v->get<std::string>().substr(0, 8);
        std::transform(inicio.begin(), inicio.end(), inicio.begin(),
                       [](unsigned char x) { return std::tolower(x); });
        return inicio.starts_with("http://") || inicio.starts_with("https://");
    }
    if (nombre == "espejo") {
        if (!(v = campo(c, "url")) || !v->is_string()) return false;
        return v->get_ref<const std::string&>().empty() ||
               direccionDeEspejo(v->get_ref<const std::string&>());
    }
    if (nombre == "proxy") {
        if (!(v = campo(c, "modo"))) return false;
        if (*v == "sistema" || *v == "ninguno") return true;
        const json* url = campo(c, "url");
        if (*v != "direccion" || !url || !url->is_string() || !leerProxy(url->get<std::string>()).proxy)
            return false;
        const json *usuario = campo(c, "usuario"), *clave = campo(c, "clave");
        if (!usuario && !clave) return true;
        auto credencial = [](const json* x) {
            if (!x || !x->is_string() || x->get_ref<const std::string&>().size() > 256) return false;
            const auto& t = x->get_ref<const std::string&>();
            return std::none_of(t.begin(), t.end(), [](unsigned char b) { return b < ' ' || b == 0x7f; });
        };
        return credencial(usuario) && credencial(clave);
    }
    if (nombre == "api") {
        const json *id = campo(c, "id"), *metodo = campo(c, "metodo"), *ruta = campo(c, "ruta"),
                   *cuerpo = campo(c, "cuerpo");
        return id && id->is_number_integer() && metodo && metodo->is_string() && ruta && ruta->is_string() &&
               !(cuerpo && cuerpo->is_object() && profundidad(*cuerpo) > nivelesCuerpo);
    }
    return true;
}

void probarComando(const json& c) {
    const auto leido = leerComando(c);
    const json* a = campo(c, "a");
    const bool nombraUno = a && a->is_string() && esNombre(a->get_ref<const std::string&>());
    if (!leido) {
        // Only a command whose name it knows can be refused for its keys.
        if (nombraUno)
            exigir(!clavesValidas(a->get_ref<const std::string&>(), c), "a well-formed command was dropped",
                   texto(c));
        return;
    }
    const auto& nombre = a->get_ref<const std::string&>();
    exigir(nombreDe(leido->comando) == nombre, "a command read under another name", texto(c));
    exigir(clavesValidas(nombre, c), "a malformed command was read", texto(c));
    const json* idioma = campo(c, "idioma");
    const bool conIdioma = idioma && (*idioma == "es" || *idioma == "en");
    exigir(leido->idioma.has_value() == conIdioma && (!conIdioma || *idioma == *leido->idioma),
           "the language read is not the command's", texto(c));

    // What it carries is what the command said.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, comando::Inicio>)
                exigir(*campo(c, "modo") == v.modo, "another mode", texto(c));
            if constexpr (std::is_same_v<T, comando::Google>)
                exigir(*campo(c, "cliente") == v.cliente, "another client", texto(c));
            if constexpr (std::is_same_v<T, comando::Limite>)
                exigir(*campo(c, "bytes") == v.bytes, "another limit", texto(c));
            if constexpr (std::is_same_v<T, comando::Enlace>)
                exigir(*campo(c, "url") == v.url, "another address", texto(c));
            if constexpr (std::is_same_v<T, comando::Quedarse>)
                exigir(*campo(c, "si") == v.si, "another choice", texto(c));
            if constexpr (std::is_same_v<T, comando::Api>) {
                const auto& l = v.llamada;
                const json* cuerpo = campo(c, "cuerpo");
                const bool conCuerpo = cuerpo && cuerpo->is_object();
                exigir(l.id.is_number_integer() && l.id == *campo(c, "id"),
                       "the call's id is not the command's", texto(c));
                exigir(l.metodo == *campo(c, "metodo") && l.ruta == *campo(c, "ruta"),
                       "the call's method or route is not the command's", texto(c));
                exigir(l.cuerpo.has_value() == conCuerpo && (!conCuerpo || *l.cuerpo == *cuerpo),
                       "the call's body is there exactly for an object, and is the command's", texto(c));
                // The launcher's answer reaches the page with the same id, whatever the call held.
                const auto script = scriptDeMensaje(mensajeApi(l.id, Respuesta{}));
                exigir(script.has_value(), "the answer to a call read cannot be sent to the page", texto(c));
                constexpr std::string_view antes = "window.instalador&&instalador.mensaje(";
                exigir(script->starts_with(antes) && script->ends_with(")"),
                       "the answer's script has another shape", *script);
                const auto mensaje = json::parse(
                    script->substr(antes.size(), script->size() - antes.size() - 1), nullptr, false);
                exigir(mensaje.is_object() && mensaje.value("t", "") == "api" &&
                           mensaje.value("id", json()) == l.id,
                       "the answer does not carry the call's id", *script);
            }
        },
        leido->comando);

    // Written back as the page posts it, it reads the same.
    const json otra = escrito(*leido);
    const auto otraVez = leerComando(json::parse(otra.dump()));
    exigir(otraVez.has_value(), "a command read and written back does not read", texto(otra));
    exigir(escrito(*otraVez) == otra, "a command read and written back reads differently", texto(otra));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    const std::string_view texto = fuzz::vista(datos, n);
    // The bytes as a name, as they would stand under "a".
    probarNombre(texto);

    const auto comando = json::parse(texto, nullptr, false);
    if (comando.is_discarded()) return 0;
    if (const json* a = campo(comando, "a"); a && a->is_string())
        probarNombre(a->get_ref<const std::string&>());
    probarComando(comando);
    // The call alone, as the relay reads it.
    const auto llamada = llamadaApi(comando);
    exigir(llamada.has_value() == (comando.is_object() && clavesValidas("api", comando)),
           "an account call read or refused against its rule", texto);
    return 0;
}
