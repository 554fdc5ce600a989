/*
 * Holds two constant tables of texts, Spanish and English, and picks from them. textosEscritorio
 * gives the table for a language, and the methods called on it choose the entry for an order:
 * mientras while it runs, fin once it has ended. Both tables live as long as the program, so a
 * reference to one stays valid.
 */
#include "shell/textos_escritorio.hpp"

#include <utility>

#include "shell/comandos.hpp"

namespace brimharrow {

namespace {

// The initialisers have to follow the order of the struct's fields, and one left out would become
// a null pointer. listoParaJugar must keep its {version} mark, which fin() looks for.
constexpr TextosEscritorio es{
    .elegirTitulo = "Elige dónde instalar Brimharrow",
    .moverTitulo = "Elige adónde mover Brimharrow",
    .elegir = "Elegir",
    .cancelar = "Cancelar",
    .instalando = "Instalando Brimharrow",
    .actualizando = "Actualizando Brimharrow",
    .reparando = "Reparando Brimharrow",
    .moviendo = "Moviendo Brimharrow",
    .instalado = "Brimharrow está instalado",
    .actualizado = "Brimharrow está actualizado",
    .reparado = "Brimharrow está reparado",
    .noInstalado = "No se pudo instalar Brimharrow",
    .noActualizado = "No se pudo actualizar Brimharrow",
    .noReparado = "No se pudo reparar Brimharrow",
    .listoParaJugar = "Versión {version}, lista para jugar.",
    .verQuePaso = "Abre el lanzador para ver qué pasó.",
    .paginaCaida = "La ventana del lanzador dejó de funcionar",
    .paginaCaidaTexto = "Se ha cerrado varias veces seguidas. Lo que se estaba haciendo sigue en curso. "
                        "Puedes cargarla otra vez o salir; lo ya descargado se conserva.",
    .recargar = "Cargar otra vez",
    .salir = "Salir",
};

constexpr TextosEscritorio en{
    .elegirTitulo = "Choose where to install Brimharrow",
    .moverTitulo = "Choose where to move Brimharrow",
    .elegir = "Choose",
    .cancelar = "Cancel",
    .instalando = "Installing Brimharrow",
    .actualizando = "Updating Brimharrow",
    .reparando = "Repairing Brimharrow",
    .moviendo = "Moving Brimharrow",
    .instalado = "Brimharrow is installed",
    .actualizado = "Brimharrow is up to date",
    .reparado = "Brimharrow is repaired",
    .noInstalado = "Could not install Brimharrow",
    .noActualizado = "Could not update Brimharrow",
    .noReparado = "Could not repair Brimharrow",
    .listoParaJugar = "Version {version} is ready to play.",
    .verQuePaso = "Open the launcher to see what happened.",
    .paginaCaida = "The launcher's window stopped working",
    .paginaCaidaTexto = "It closed several times in a row. What was under way goes on. You can load it "
                        "again or quit; what was downloaded is kept.",
    .recargar = "Load again",
    .salir = "Quit",
};

} // namespace

const char* TextosEscritorio::mientras(Orden orden) const {
    switch (orden) {
    case Orden::instalar:
        return instalando;
    case Orden::actualizar:
        return actualizando;
    case Orden::reparar:
        // Leaves the switch to share the last return with values outside the enumeration, so a
        // text comes back for those too.
        break;
    }
    return reparando;
}

std::pair<std::string, std::string> TextosEscritorio::fin(Orden orden, bool bien,
                                                          const std::string& version) const {
    // A failed order names no version: its text only sends the player to the launcher, and
    // `version` goes unused.
    if (!bien)
        return {orden == Orden::instalar     ? noInstalado
                : orden == Orden::actualizar ? noActualizado
                                             : noReparado,
                verQuePaso};
    std::string texto = listoParaJugar;
    constexpr std::string_view marca = "{version}";
    // With version "1.4.2" the English mark is found at 8 and its 9 characters are replaced:
    // "Version 1.4.2 is ready to play." Without the mark, find would give npos and replace would
    // throw std::out_of_range.
    texto.replace(texto.find(marca), marca.size(), version);
    return {orden == Orden::instalar     ? instalado
            : orden == Orden::actualizar ? actualizado
                                         : reparado,
            texto};
}

// The match is exact: "es-MX" or "ES" gets English.
const TextosEscritorio& textosEscritorio(std::string_view idioma) {
    return idioma == "es" ? es : en;
}

} // namespace brimharrow
