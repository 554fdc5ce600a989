#include <optional>
#include <string>
#include <system_error>

#include "gamesettings/ini.hpp"
#include "installer/ajustes.hpp"
#include "installer/instalador.hpp"
#include "platform/archivos.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

void Instalador::ajustarJuego(const std::string& idioma) const {
    fs::path juego = carpeta_ / "Juego";
    fs::path archivo = juego / "Option.ini";
    // A missing file starts empty: the keys below are all the game needs from us. One that is there
    // but cannot be read (too large, not a regular file, a link) is left as it is.
    std::error_code lectura;
    const std::optional<std::string> antes =
        plataforma::leerEstado(archivo, Ajustes::limiteAjustes, &lectura);
    if (!antes && lectura != std::errc::no_such_file_or_directory) {
        if (lectura == std::errc::invalid_argument)
            throw Fallo::disco(archivo.string() + ": no es un archivo normal");
        throw Fallo::disco(archivo, lectura);
    }
    Ini ini(antes.value_or(""));
    bool espanol = idioma == "es";
    ini.poner("GAME_OPTION", "QuestLang", espanol ? "SPN" : "ENG", true);
    ini.poner("GAME_OPTION", "OtherLangQuest", espanol ? "1" : "0", true);
    ini.poner("GRAPHIC SETTING", "AntiAlising", "4", false); // the game's own spelling

    // Already as wanted (every update after the first): no write, no flush to disk.
    if (antes && *antes == ini.texto()) return;

    std::error_code ec;
    fs::create_directories(juego, ec);
    if (ec) throw Fallo::disco(juego, ec);
    // Swapped in whole, so an interrupted run never leaves a truncated settings file behind.
    if (auto error = plataforma::escribirAtomico(archivo, ini.texto())) throw Fallo::disco(archivo, error);
}

} // namespace brimharrow
