#include "entry/linea_comandos.hpp"

#include <algorithm>
#include <system_error>

#include "platform/formato_c.hpp"

namespace brimharrow {

namespace {
constexpr double segundosPorDefecto = 12.0;

// Index of the option's first occurrence when an argument follows it.
std::optional<std::size_t> opcion(const std::vector<std::string>& args, const std::string& nombre) {
    // A match in last place counts as absent, so callers can read args[*i + 1] unchecked.
    const auto it = std::find(args.begin(), args.end(), nombre);
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return static_cast<std::size_t>(it - args.begin());
}

// The installer keeps the folder for the whole run (and compares the game's path with running
// processes), so a relative folder is fixed against the working folder now.
std::filesystem::path absoluta(const std::string& texto) {
    const std::filesystem::path ruta(texto);
    if (ruta.is_absolute()) return ruta;
    std::error_code error;
    const auto actual = std::filesystem::current_path(error);
    // If the working folder cannot be read, the path stays relative.
    return error ? ruta : actual / ruta;
}
} // namespace

Modo elegirModo(const std::vector<std::string>& args) {
    if (const auto i = opcion(args, "--prueba")) {
        ModoPrueba modo{absoluta(args[*i + 1])};
        if (*i + 2 < args.size()) modo.idioma = args[*i + 2];
        for (std::size_t k = 1; k < args.size(); ++k)
            if (args[k] == "--reparar" && k != *i + 1 && k != *i + 2) modo.reparar = true;
        for (std::size_t k = 1; k < args.size(); ++k) {
            if (args[k] != "--limite" || k == *i + 1 || k == *i + 2) continue;
            const std::string texto = k + 1 < args.size() ? args[k + 1] : "";
            const auto mb = numeroC(texto);
            // A figure that rounds to no byte a second would be taken as no limit at all.
            if (mb && *mb > 0 && *mb <= 10000 && static_cast<std::int64_t>(*mb * 1e6) >= 1) {
                modo.limite = static_cast<std::int64_t>(*mb * 1e6);
            } else {
                modo.avisoLimite =
                    "--limite takes megabytes per second, more than 0 and at most 10000, not \"" + texto +
                    "\": downloading without a limit";
            }
            break;
        }
        return modo;
    }
    for (std::size_t k = 1; k < args.size(); ++k) {
        if (args[k] == "--help") return ModoAyuda{};
        if (args[k] == "--version") return ModoVersion{};
    }
    if (const auto i = opcion(args, "--captura")) {
        ModoCaptura modo{args[*i + 1], segundosPorDefecto};
        if (*i + 2 < args.size()) modo.segundos = numeroC(args[*i + 2]).value_or(segundosPorDefecto);
        return modo;
    }
    return ModoEscritorio{};
}

Modo elegirModo(int argc, const char* const* argv) {
    return elegirModo(std::vector<std::string>(argv, argv + std::max(argc, 0)));
}

} // namespace brimharrow
