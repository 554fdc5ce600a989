/*
 * Moves, resumes and removes an installed game, keeping the "carpeta" preference in step with
 * where the game really is. The file work of a move or removal runs through fondo_, and a second
 * callback takes its result or exception; resuming an interrupted move runs in the caller instead.
 * A folder question leaves its path in elegida_ and a resumed move leaves its notice in aviso_,
 * each to be taken once.
 */
#include "shell/gestion.hpp"

#include "installer/desinstalacion.hpp"
#include "installer/mudanza.hpp"
#include "shell/mensajes.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

void Gestion::retomar(const CarpetaInstalacion& instalacion) {
    const fs::path& origen = instalacion.ruta();
    try {
        const auto retomada = retomarMudanza(instalacion);
        if (!retomada) return;
        anotar_(std::string("mudanza retomada: ") +
                (retomada->completa ? "terminada en " : "deshecha, sigue en ") +
                (retomada->completa ? retomada->destino : origen).string());
        // Preference first, as in mudar(): were the record dropped first, a crash between the two
        // would leave the preference on the old folder with nothing to correct it. A rollback
        // changes neither.
        if (retomada->completa) {
            preferencias_.poner("carpeta", retomada->destino.string());
            olvidarMudanza(origen);
        }
        aviso_ = nlohmann::json{{"t", "aviso"},
                                {"clave", retomada->completa ? "mudado" : "noMudado"},
                                {"ruta", abreviar(retomada->completa ? retomada->destino : origen)}};
    } catch (const std::exception& e) {
        // Another launcher holds a folder, or a step failed: the journal stays for the next start.
        anotar_(std::string("mudanza pendiente: ") + e.what());
    }
}

nlohmann::json Gestion::preguntar(const CarpetaInstalacion& origen, const fs::path& destino,
                                  std::int64_t ocupa) {
    // Stored even when a move would be refused, as the page may still take the folder as it is. A
    // later question replaces an unanswered one.
    elegida_ = destino;
    nlohmann::json m{{"t", "eleccion"},
                     {"ruta", abreviar(destino)},
                     {"juego", CarpetaInstalacion(destino, origen.juego()).tieneInstalacion()}};
    // What would refuse a move there, told before the player asks for one.
    if (const auto no = impedimentoParaMudar(origen, destino, ocupa); no && no->motivo != "juego") {
        m["motivo"] = no->motivo;
        if (no->motivo == "espacio") {
            m["necesita"] = no->necesita;
            m["libre"] = no->libre;
        }
    }
    return m;
}

void Gestion::mudar(const CarpetaInstalacion& desde, const fs::path& destino, Manifiesto m,
                    std::function<void(const Progreso&)> alProgreso,
                    std::function<void(std::exception_ptr)> fin) {
    anotar_("mudanza a " + destino.string());
    // Copied, since the completion runs after this call has returned, when the reference may be
    // gone.
    const fs::path origen = desde.ruta();
    OpcionesMudanza opciones{.copiar = false, .alProgreso = std::move(alProgreso), .parar = {}};
    fondo_.lanzar<bool>(
        [desde, destino, m = std::move(m), opciones](std::stop_token parar) mutable {
            opciones.parar = parar;
            // Qualified because the plain name would find this class's own method first.
            brimharrow::mudar(desde, destino, m, opciones);
            return true;
        },
        [this, origen, destino, fin = std::move(fin)](std::optional<bool>, std::exception_ptr error) {
            if (!error) {
                // The preference follows the game once it is whole in its new folder, and only then
                // is the move forgotten: a start in between finds it complete and follows it too.
                preferencias_.poner("carpeta", destino.string());
                olvidarMudanza(origen);
                anotar_("mudanza terminada: " + destino.string());
            }
            // Called last, so on success the preference already names the new folder.
            fin(error);
        });
}

void Gestion::desinstalar(const CarpetaInstalacion& carpeta,
                          std::function<void(std::int64_t, std::exception_ptr)> fin) {
    anotar_("desinstalar " + carpeta.ruta().string());
    fondo_.lanzar<std::int64_t>(
        [carpeta](std::stop_token) { return brimharrow::desinstalar(carpeta); },
        [fin = std::move(fin)](std::optional<std::int64_t> liberados, std::exception_ptr error) {
            // A failure reports 0 bytes, so the error tells it apart from a removal that freed
            // nothing.
            fin(liberados.value_or(0), error);
        });
}

} // namespace brimharrow
