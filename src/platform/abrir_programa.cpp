/*
 * Starts a program by its absolute path with an adjusted copy of this process's environment. Both
 * entry points build the same arguments and environment, then differ only in whether they launch
 * it detached or as a child with a handle.
 */
#include "platform/abrir_programa.hpp"

#include <algorithm>
#include <string_view>

#include "platform/proceso_suelto.hpp"

extern char** environ;

namespace brimharrow::plataforma {

namespace {

// This process's environment with `variables` put in (replacing variables of the same names).
std::vector<std::string> entorno(const Variables& variables) {
    std::vector<std::string> r;
    for (char** e = environ; e && *e; ++e) {
        std::string_view actual(*e);
        // The name must be followed directly by '=', so replacing "PATH" leaves "PATHX=1" alone.
        // The size test comes first and keeps that index inside the entry.
        bool reemplazada = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
            return actual.size() > v.first.size() && actual.starts_with(v.first) &&
                   actual[v.first.size()] == '=';
        });
        if (!reemplazada) r.emplace_back(actual);
    }
    for (const auto& [nombre, valor] : variables)
        r.push_back(nombre + "=" + valor);
    return r;
}

} // namespace

std::error_code abrirPrograma(const std::filesystem::path& ejecutable, const Variables& variables) {
    // A relative path is resolved here against the current directory.
    const std::string ruta = std::filesystem::absolute(ejecutable).string();
    return lanzarSuelto(ruta, {ruta}, entorno(variables));
}

std::error_code abrirProgramaHijo(const std::filesystem::path& ejecutable, const Variables& variables,
                                  std::shared_ptr<Hijo>& hijo) {
    const std::string ruta = std::filesystem::absolute(ejecutable).string();
    return lanzarHijo(ruta, {ruta}, entorno(variables), hijo);
}

} // namespace brimharrow::plataforma
