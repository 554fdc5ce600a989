#include "installer/programa_embebido.hpp"

#include "fallos/fallo.hpp"
#include "installer/enlaces.hpp"
#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// As the build and the install rules put it beside the launcher (cmake/Instalacion.cmake).
constexpr const char* carpetaPrograma = "programa";
constexpr const char* archivoPrograma = "Brimharrow";
constexpr const char* archivoVersion = "unity.txt";

std::string recortar(const std::string& s) {
    constexpr const char* blancos = " \t\n\r\v\f";
    const auto a = s.find_first_not_of(blancos);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blancos) - a + 1);
}

} // namespace

const std::optional<ProgramaEmbebido>& ProgramaEmbebido::delLanzador() {
    // Thread-safe one-time initialisation; read-only afterwards.
    static const std::optional<ProgramaEmbebido> programa = []() -> std::optional<ProgramaEmbebido> {
        const auto recursos = plataforma::carpetaRecursos();
        if (!recursos) return std::nullopt;
        auto bytes = plataforma::leerArchivo(*recursos / carpetaPrograma / archivoPrograma);
        auto unity = plataforma::leerArchivo(*recursos / carpetaPrograma / archivoVersion);
        if (!bytes || !unity || bytes->empty()) return std::nullopt;
        return ProgramaEmbebido{std::move(*bytes), recortar(*unity)};
    }();
    return programa;
}

void ponerPrograma(const CarpetaInstalacion& carpeta, bool reparar,
                   const std::optional<ProgramaEmbebido>& embebido) {
    const fs::path app = carpeta.app();
    const fs::path destino = carpeta.ejecutable();
    const std::string relativa = destino.lexically_relative(app).generic_string();
    const std::string local = plataforma::leerEstado(destino, std::size_t{1} << 30).value_or("");

    std::optional<std::string> unity;
    if (embebido) unity = carpeta.versionUnity();
    // The launcher's copy only ever goes into game data of the very engine version it was built for.
    if (embebido && unity && *unity == embebido->versionUnity) {
        const bool conservar = !local.empty() && (!reparar || local == embebido->bytes);
        if (!conservar) {
            // Written under a temporary name and renamed: a half-written executable left by a
            // crash would otherwise be kept by the next normal run.
            const plataforma::Carpeta suya = carpetaDe(carpeta.ruta(), app, relativa);
            despejar(suya, destino);
            if (auto e = plataforma::escribirAtomicoEn(suya, destino.filename().string(), embebido->bytes))
                throw Fallo::disco(destino, e);
        }
    } else if (local.empty()) {
        throw Fallo::programa();
    }
    permisosEn(carpetaDe(carpeta.ruta(), app, relativa), destino, 0755);
}

} // namespace brimharrow
