#include "gamesettings/pantalla_del_juego.hpp"

#include <charconv>
#include <cstdint>

#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace brimharrow {

namespace {

constexpr std::string_view seccionGrafica = "GRAPHIC SETTING";

// A decimal integer in the signed 64-bit range: optional sign, then digits only.
std::optional<std::int64_t> entero(std::string_view s) {
    // from_chars takes '-' but not '+'.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    std::int64_t n = 0;
    auto [fin, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (error != std::errc() || fin != s.data() + s.size()) return std::nullopt;
    return n;
}

bool distintoDeCero(const std::optional<std::string>& valor) {
    if (!valor) return false;
    auto n = entero(*valor);
    return n && *n != 0;
}

} // namespace

PantallaDelJuego::PantallaDelJuego(const Juego& juego)
    : archivo_(plataforma::carpetaSoporte() / juego.ajustesUsuario) {}

std::optional<Ini> PantallaDelJuego::leer() const {
    // The game keeps a few lines here; anything large, a link or not a regular file is not its.
    auto texto = plataforma::leerEstado(archivo_, limiteIni);
    if (!texto) return std::nullopt;
    Ini ini(*texto);
    if (!distintoDeCero(ini.valor(seccionGrafica, "ScreenSet"))) return std::nullopt;
    return ini;
}

std::optional<std::string> PantallaDelJuego::actual() const {
    auto ini = leer();
    if (!ini) return std::nullopt;
    return std::string(distintoDeCero(ini->valor(seccionGrafica, "Window")) ? ventana : completa);
}

void PantallaDelJuego::poner(std::string_view modo) const {
    auto ini = leer();
    if (!ini) return;
    ini->poner(seccionGrafica, "Window", modo == ventana ? "1" : "0", true);
    // The document holds the file's own Latin-1 bytes and the value written is ASCII, so the text
    // is already the file's encoding. A failed write leaves the old file in place.
    (void)plataforma::escribirAtomico(archivo_, ini->texto());
}

} // namespace brimharrow
