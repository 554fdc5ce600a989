#include "gamesettings/idioma_del_juego.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "fallos/fallo.hpp"
#include "gamesettings/ini.hpp"
#include "platform/archivos.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

IdiomaDelJuego::IdiomaDelJuego(const Juego& juego, const fs::path& instalacion)
    : carpeta_(juego.carpetaEn(instalacion)), archivo_(carpeta_ / juego.ajustes) {}

void IdiomaDelJuego::poner(std::string_view idioma) const {
    const fs::path& juego = carpeta_;
    const fs::path& ruta = archivo_;
    // The game folder itself must be the install folder's own: one that is a link to another place
    // is not written through.
    std::error_code ec;
    const plataforma::Carpeta carpeta =
        plataforma::abrirDebajo(juego.parent_path(), juego.filename(), true, ec);
    if (ec) throw Fallo::disco(juego, ec);
    const std::string nombre = ruta.filename().string();

    // A missing file starts empty: the keys below are all the game needs from us. One that is there
    // but cannot be read (too large, not a regular file, a link) is left as it is.
    std::error_code lectura;
    const std::optional<std::string> antes = plataforma::leerEstadoEn(carpeta, nombre, limiteIni, &lectura);
    if (!antes && lectura != std::errc::no_such_file_or_directory) {
        if (lectura == std::errc::invalid_argument)
            throw Fallo::disco(ruta.string() + ": no es un archivo normal");
        throw Fallo::disco(ruta, lectura);
    }
    Ini ini(antes.value_or(""));
    const bool espanol = idioma == "es";
    ini.poner("GAME_OPTION", "QuestLang", espanol ? "SPN" : "ENG", true);
    ini.poner("GAME_OPTION", "OtherLangQuest", espanol ? "1" : "0", true);
    ini.poner("GRAPHIC SETTING", "AntiAlising", "4", false); // the game's own spelling

    // Already as wanted (every update after the first): no write, no flush to disk.
    if (antes && *antes == ini.texto()) return;
    // Swapped in whole, so an interrupted run never leaves a truncated settings file behind.
    if (auto error = plataforma::escribirAtomicoEn(carpeta, nombre, ini.texto()))
        throw Fallo::disco(ruta, error);
}

} // namespace brimharrow
