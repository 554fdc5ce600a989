// The page's commands, decoded as the window hands them to the controller: the bytes are read as
// JSON the way the window reads a posted message, then the command's name and an account call are
// decoded. Whatever the bytes:
//  - a name decodes only when it is the one name of its command: one command, one name, no byte more
//    or less (a NUL, a case change or trailing text makes another name);
//  - an account call decodes exactly when "id" is an integer, "metodo" and "ruta" are strings and
//    "cuerpo", when it is an object, nests no deeper than nivelesCuerpo, and carries those values;
//    "cuerpo" exactly when the command's is an object;
//  - a decoded call, written back as the page would post it, decodes the same;
//  - the launcher's answer to it carries the same "id" and reaches the page (its script is built).

#include <algorithm>
#include <array>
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

constexpr std::size_t numeroComandos = numeroDeComandos;

// The name each command was first decoded from, across the whole run.
std::array<std::optional<std::string>, numeroComandos>& nombresVistos() {
    static std::array<std::optional<std::string>, numeroComandos> vistos;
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

void probarNombre(std::string_view nombre) {
    const auto comando = comandoDe(nombre);
    exigir(comandoDe(nombre) == comando, "the same name decoded twice gives different commands", nombre);
    if (!comando) return;
    const auto indice = static_cast<std::size_t>(*comando);
    exigir(indice < numeroComandos, "a name decoded to a value outside the commands", nombre);
    for (unsigned char c : nombre)
        exigir((c >= 'a' && c <= 'z') || c == '_', "a command name has a byte other than a-z and _", nombre);
    auto& visto = nombresVistos()[indice];
    if (!visto)
        visto = std::string(nombre);
    else
        exigir(*visto == nombre, "two names decode to the same command", nombre);
    // Any byte more or less is another name.
    exigir(comandoDe(nombre.substr(0, nombre.size() - 1)) != comando,
           "a name cut short decodes to the same command", nombre);
    exigir(comandoDe(std::string(nombre) + '\0') != comando, "a name with a NUL after it still decodes",
           nombre);
}

void probarLlamada(const json& comando) {
    const auto llamada = llamadaApi(comando);
    const auto campo = [&](const char* clave) -> const json* {
        if (!comando.is_object()) return nullptr;
        auto i = comando.find(clave);
        return i == comando.end() ? nullptr : &*i;
    };
    const json* id = campo("id");
    const json* metodo = campo("metodo");
    const json* ruta = campo("ruta");
    const json* cuerpo = campo("cuerpo");
    const bool conCuerpo = cuerpo && cuerpo->is_object();
    const bool valida = id && id->is_number_integer() && metodo && metodo->is_string() && ruta &&
                        ruta->is_string() && (!conCuerpo || profundidad(*cuerpo) <= nivelesCuerpo);
    // The command's text only for a failure's report, and never one too deep to write.
    const auto exigirDe = [&](bool condicion, const char* que) {
        if (condicion) return;
        fuzz::fallar(que, profundidad(comando) > 4 * nivelesCuerpo
                              ? "(nested too deep to show)"
                              : comando.dump(-1, ' ', false, json::error_handler_t::replace));
    };
    exigirDe(llamada.has_value() == valida,
             valida ? "a well-formed call was refused" : "a malformed call decoded");
    if (!llamada) return;

    exigirDe(llamada->id.is_number_integer() && llamada->id == *id, "the call's id is not the command's");
    exigirDe(llamada->metodo == metodo->get_ref<const std::string&>(),
             "the call's method is not the command's");
    exigirDe(llamada->ruta == ruta->get_ref<const std::string&>(), "the call's route is not the command's");
    exigirDe(llamada->cuerpo.has_value() == conCuerpo, "the call's body is there exactly for an object");
    if (conCuerpo) exigirDe(*llamada->cuerpo == *cuerpo, "the call's body is not the command's");

    // Written back as the page posts it, it decodes the same.
    json otra{{"a", "api"}, {"id", llamada->id}, {"metodo", llamada->metodo}, {"ruta", llamada->ruta}};
    if (llamada->cuerpo) otra["cuerpo"] = *llamada->cuerpo;
    const auto otraVez = llamadaApi(json::parse(otra.dump()));
    exigirDe(otraVez.has_value(), "a decoded call written back does not decode");
    exigirDe(otraVez->id == llamada->id && otraVez->metodo == llamada->metodo &&
                 otraVez->ruta == llamada->ruta && otraVez->cuerpo == llamada->cuerpo,
             "a decoded call written back decodes differently");

    // The launcher's answer reaches the page with the same id, whatever the call held.
    const auto script = scriptDeMensaje(mensajeApi(llamada->id, Respuesta{}));
    exigirDe(script.has_value(), "the answer to a decoded call cannot be sent to the page");
    constexpr std::string_view antes = "window.instalador&&instalador.mensaje(";
    exigir(script->starts_with(antes) && script->ends_with(")"), "the answer's script has another shape",
           *script);
    const auto mensaje =
        json::parse(script->substr(antes.size(), script->size() - antes.size() - 1), nullptr, false);
    exigir(mensaje.is_object() && mensaje.value("t", "") == "api" &&
               mensaje.value("id", json()) == llamada->id,
           "the answer does not carry the call's id", *script);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    const std::string_view texto = fuzz::vista(datos, n);
    // The bytes as a name, as they would stand under "a".
    probarNombre(texto);

    const auto comando = json::parse(texto, nullptr, false);
    if (comando.is_discarded()) return 0;
    if (comando.is_object())
        if (auto a = comando.find("a"); a != comando.end() && a->is_string())
            probarNombre(a->get_ref<const std::string&>());
    probarLlamada(comando);
    return 0;
}
