#pragma once
// What the launcher says on the desktop outside its page (the folder chooser, the reason the session
// is given while an order runs, the notifications of an order's end), one table per language.

#include <string>
#include <string_view>
#include <utility>

namespace brimharrow {

enum class Orden;

struct TextosEscritorio {
    const char* elegirTitulo;
    const char* moverTitulo; // the same, for a game installed already: where it moves
    const char* elegir;
    const char* cancelar;
    // While an order (or a move) runs: "Installing Brimharrow".
    const char* instalando;
    const char* actualizando;
    const char* reparando;
    const char* moviendo;
    // Notification titles of an order that ended well, and of one that failed.
    const char* instalado;
    const char* actualizado;
    const char* reparado;
    const char* noInstalado;
    const char* noActualizado;
    const char* noReparado;
    // Their texts; {version} stands for the installed version.
    const char* listoParaJugar;
    const char* verQuePaso;
    // The window's message when its page stopped working again and again, and its buttons.
    const char* paginaCaida;
    const char* paginaCaidaTexto;
    const char* recargar;
    const char* salir;

    const char* mientras(Orden orden) const;
    // Title and text of the notification of an order's end.
    std::pair<std::string, std::string> fin(Orden orden, bool bien, const std::string& version) const;
};

// The table of `idioma`: Spanish for "es", English otherwise.
const TextosEscritorio& textosEscritorio(std::string_view idioma);

} // namespace brimharrow
