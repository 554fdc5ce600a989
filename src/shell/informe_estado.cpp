// The preferences the controller reports, and the "estado" report.

#include <algorithm>
#include <charconv>

#include "gamesettings/pantalla_del_juego.hpp"
#include "installer/ajustes.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "net/red.hpp"
#include "platform/plataforma.hpp"
#include "shell/mensajes.hpp"
#include "shell/programa.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// Sum of the release's sizes; saturates instead of overflowing.
std::int64_t totalDe(const Manifiesto& m) {
    std::int64_t t = 0;
    for (const auto& a : m.archivos)
        if (__builtin_add_overflow(t, a.tamano, &t)) return INT64_MAX;
    return t;
}

} // namespace

std::string Programa::idioma() const {
    if (auto i = entorno_.preferencias.leer("idioma")) return *i;
    return idiomaDe(entorno_.idiomasPreferidos());
}

fs::path carpetaDeJuego(fs::path elegida, const Juego& juego) {
    if (!elegida.has_filename()) elegida = elegida.parent_path();
    if (elegida.filename() != juego.nombre) elegida /= juego.nombre;
    return elegida;
}

fs::path Programa::carpeta() const {
    // A stored folder gets the chooser's rule ("/" or a home folder is never the game's own), unless
    // it already holds an install by another name (one the console run made, or an older launcher).
    if (auto c = entorno_.preferencias.leer("carpeta"); c && fs::path(*c).is_absolute()) {
        const fs::path guardada(*c);
        std::error_code ec;
        if (fs::is_regular_file(guardada / "instalado.json", ec) ||
            fs::is_regular_file(guardada / "instalando.json", ec))
            return guardada;
        return carpetaDeJuego(guardada, entorno_.juego);
    }
    return plataforma::carpetaSoporte() / entorno_.juego.nombre;
}

std::int64_t Programa::limite() const {
    const auto texto = entorno_.preferencias.leer("limite");
    if (!texto) return 0;
    std::int64_t valor = 0;
    auto [fin, error] = std::from_chars(texto->data(), texto->data() + texto->size(), valor);
    if (error != std::errc() || fin != texto->data() + texto->size() || valor < 0 ||
        valor > comando::Limite::maximo)
        return 0;
    return valor;
}

void Programa::ponerLimite(std::int64_t bytesPorSegundo) {
    entorno_.preferencias.poner("limite", std::to_string(bytesPorSegundo));
    entorno_.servidor.red->limitar(bytesPorSegundo);
    enviarEstado();
}

std::string Programa::espejo() const {
    auto url = entorno_.preferencias.leer("espejo");
    return url && direccionDeEspejo(*url) ? *url : std::string();
}

std::vector<std::string> Programa::fuentesPropias() const {
    std::vector<std::string> fuentes;
    if (auto e = espejo(); !e.empty()) fuentes.push_back(std::move(e));
    for (const auto& e : entorno_.servidor.espejos)
        if (std::find(fuentes.begin(), fuentes.end(), e) == fuentes.end()) fuentes.push_back(e);
    return fuentes;
}

void Programa::ponerEspejo(const std::string& url) {
    entorno_.preferencias.poner("espejo", url);
    // A run keeps the installer it started with; the next order takes the new sources.
    if (situacion_.enReposo()) renovarFuentes();
    enviarEstado();
}

void Programa::crearInstalador(const fs::path& carpeta) {
    rechazo_.reset();
    Servidor servidor = entorno_.servidor;
    servidor.espejos = fuentesPropias();
    instalador_ = Instalador::crear(carpeta, std::move(servidor), entorno_.juego);
}

void Programa::renovarFuentes() {
    if (instalador_->servidor().espejos != fuentesPropias()) crearInstalador(instalador_->carpeta());
}

bool Programa::quedarse() const {
    return entorno_.preferencias.leer("quedarse") == "si";
}

std::string Programa::pantalla() const {
    if (auto p = PantallaDelJuego(entorno_.juego).actual()) return *p;
    if (auto p = entorno_.preferencias.leer("pantalla")) return *p;
    return std::string(PantallaDelJuego::completa);
}

std::int64_t Programa::ocupa() {
    const auto o = instalador_->instalacion().ocupacion(!ocupaJuego_);
    if (!ocupaJuego_) ocupaJuego_ = o.juego;
    return *ocupaJuego_ + o.estado;
}

void Programa::enviarEstado(const std::optional<std::string>& pantalla,
                            const std::optional<std::string>& juego) {
    const auto instalada = instalador_->versionInstalada();
    const bool presente = instalador_->juegoPresente();
    nlohmann::json e = {
        {"t", "estado"},
        {"plataforma", entorno_.juego.sistema},
        {"idioma", idioma()},
        {"ruta", abreviar(instalador_->carpeta())},
        {"libre", instalador_->espacioLibre()},
        {"parcial", presente && !instalada},
        {"instalado", instalada.has_value()},
        {"version", instalada ? *instalada
                    : man_    ? man_->version
                              : ""},
        {"nueva", man_ ? man_->version : ""},
        {"inicio", this->pantalla()},
        {"limite", limite()},
        {"quedarse", quedarse()},
        {"espejo", espejo()},
    };
    if (revisiones_.revisado() > 0) e["revisado"] = revisiones_.revisado();
    if (presente) {
        e["ocupa"] = ocupa();
    }
    if (juego) e["juego"] = *juego;
    if (man_) {
        const auto total = totalDe(*man_);
        e["total"] = total;
        // What is still to come, plus the margin: the whole release into an empty folder; the rest of
        // an install cut short (its game folder holds what came, partial files included); an update's
        // share is known once it runs. The run's own refusal, when it made one here, says it exactly.
        const std::int64_t ficheros = !presente ? total
                                      : instalada
                                          ? 0
                                          : std::max<std::int64_t>(0, total - ocupaJuego_.value_or(0));
        e["necesita"] = rechazo_                                        ? *rechazo_
                        : ficheros > INT64_MAX - Ajustes::margenEspacio ? INT64_MAX
                                                                        : ficheros + Ajustes::margenEspacio;
    }
    if (pantalla) e["pantalla"] = *pantalla;
    // What runs, and why: the page shows it as the launcher says, without working it out.
    if (const auto tarea = situacion_.tarea()) {
        e["orden"] = tarea->orden;
        e["motivo"] = tarea->motivo;
        e["esperando"] = tarea->esperando;
    }
    enviar(e);
}

} // namespace brimharrow
