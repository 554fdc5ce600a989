/*
 * Turns what the page sends into typed values: a command name becomes an enumerator, and an
 * account call becomes a struct whose fields have been checked. Unusable input yields an empty
 * optional, so the caller decides what to do with it. Nothing here keeps state between calls.
 */
#include "shell/comandos.hpp"

#include <array>
#include <utility>
#include <vector>

namespace brimharrow {

namespace {

// Whether objects and arrays nest deeper than `niveles` in `valor` (itself the first level). A walk
// with a list of its own, not a recursion: the value may be nested as deep as its text is long.
bool masHondoQue(const nlohmann::json& valor, std::size_t niveles) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pendientes{{&valor, 1}};
    while (!pendientes.empty()) {
        // Taken by value, because pop_back destroys the element a reference would point to.
        const auto [v, nivel] = pendientes.back();
        pendientes.pop_back();
        if (!v->is_structured()) continue;
        // Only containers reach this test, so a scalar may sit one level below the limit. With a
        // limit of 2, {"a":{"b":1}} passes, while {"a":{"b":[]}} fails on the empty array at level
        // 3.
        if (nivel > niveles) return true;
        for (const auto& hijo : *v)
            pendientes.emplace_back(&hijo, nivel + 1);
    }
    return false;
}

} // namespace

std::optional<Comando> comandoDe(std::string_view nombre) {
    static constexpr std::array<std::pair<std::string_view, Comando>, numeroDeComandos> nombres{{
        {"listo", Comando::listo},         {"idioma", Comando::idioma},
        {"carpeta", Comando::carpeta},     {"instalar", Comando::instalar},
        {"reparar", Comando::reparar},     {"reintentar", Comando::reintentar},
        {"volver", Comando::volver},       {"pausa", Comando::pausa},
        {"reanudar", Comando::reanudar},   {"jugar", Comando::jugar},
        {"inicio", Comando::inicio},       {"api", Comando::api},
        {"olvidar", Comando::olvidar},     {"google", Comando::google},
        {"google_no", Comando::googleNo},  {"abrir", Comando::abrir},
        {"minimizar", Comando::minimizar}, {"cerrar", Comando::cerrar},
        {"arrastrar", Comando::arrastrar}, {"cancelar", Comando::cancelar},
        {"limite", Comando::limite},       {"enlace", Comando::enlace},
        {"vuelta", Comando::vuelta},       {"mudar", Comando::mudar},
        {"usar", Comando::usar},           {"desinstalar", Comando::desinstalar},
        {"ocultar", Comando::ocultar},     {"salir", Comando::salir},
        {"quedarse", Comando::quedarse},
    }};
    static_assert(nombres.size() == numeroDeComandos, "every command has one name");
    // The match is exact and case-sensitive: "Listo" finds nothing.
    for (const auto& [n, c] : nombres)
        if (n == nombre) return c;
    return std::nullopt;
}

const char* nombreOrden(Orden orden) {
    switch (orden) {
    case Orden::instalar:
        return "instalar";
    case Orden::actualizar:
        return "actualizar";
    case Orden::reparar:
        return "reparar";
    }
    // Reached only by a value outside the enumerators. Having no default in the switch lets the
    // compiler warn when a new order lacks a name.
    return "instalar";
}

std::optional<LlamadaApi> llamadaApi(const nlohmann::json& comando) {
    if (!comando.is_object()) return std::nullopt;
    auto id = comando.find("id");
    auto metodo = comando.find("metodo");
    auto ruta = comando.find("ruta");
    // Each end() test comes before the dereference beside it and must stay first. An id of 7 or -7
    // passes, but 7.0 or "7" does not.
    if (id == comando.end() || !id->is_number_integer() || metodo == comando.end() || !metodo->is_string() ||
        ruta == comando.end() || !ruta->is_string())
        return std::nullopt;
    auto c = comando.find("cuerpo");
    const bool conCuerpo = c != comando.end() && c->is_object();
    // Checked before anything copies it.
    if (conCuerpo && masHondoQue(*c, nivelesCuerpo)) return std::nullopt;
    // The id stays a JSON value, so the answer can carry back the very number the page sent.
    LlamadaApi l{*id, metodo->get<std::string>(), ruta->get<std::string>(), std::nullopt};
    if (conCuerpo) l.cuerpo = *c;
    return l;
}

} // namespace brimharrow
