/*
 * Builds the one value that holds the game's folder layout and its names on the servers, and tests
 * release paths against the code prefixes and suffixes kept in that value.
 */
#include "juego/juego.hpp"

#include <algorithm>

namespace brimharrow {

Juego Juego::brimharrow() {
    // Designated initialisers must follow the order in which the struct declares its fields.
    // carpetaArchivos ends in a slash because archivo() appends the digest as plain text, while
    // carpeta has none because base() adds it.
    return Juego{
        .nombre = "Brimharrow",
        .carpeta = "Juego",
        .bundle = "Brimharrow.app",
        .ejecutable = "Contents/MacOS/Brimharrow",
        .infoPlist = "Contents/Info.plist",
        .datosMotor = "Contents/Resources/Data/globalgamemanagers",
        .carpetasDeCodigo = {"Contents/Resources/Data/Managed", "Contents/PlugIns", "Contents/Frameworks",
                             "Contents/MacOS"},
        .prefijosDeCodigo = {"Contents/MacOS/", "Contents/PlugIns/"},
        .sufijosDeCodigo = {".dylib"},
        .contenidos = "StreamingAssets/aa/",
        .ajustes = "Option.ini",
        .ajustesUsuario = "DefaultCompany/Brimharrow/Option.ini",
        .plataforma = "StandaloneOSX",
        .sistema = "mac",
        .documentoVersion = "descargas/version.json",
        .documentoNovedades = "descargas/novedades.json",
        .carpetaArchivos = "descargas/archivos/",
        .carpetaFirmas = "descargas/firmas/",
        .carpetaClaves = "descargas/claves/",
    };
}

// A plain, case-sensitive text comparison: "Contents/Frameworks/x.dylib" matches no prefix but
// counts through its suffix, and a path starting with "/" or "./" would miss both prefixes.
bool Juego::esCodigo(std::string_view ruta) const {
    return std::any_of(prefijosDeCodigo.begin(), prefijosDeCodigo.end(),
                       [ruta](const std::string& p) { return ruta.starts_with(p); }) ||
           std::any_of(sufijosDeCodigo.begin(), sufijosDeCodigo.end(),
                       [ruta](const std::string& s) { return ruta.ends_with(s); });
}

} // namespace brimharrow
