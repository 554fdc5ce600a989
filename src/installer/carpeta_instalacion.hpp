#pragma once
// An install folder: where the game goes in it (as its Juego says), the launcher's state files beside
// the game folder, the lock that lets one run at a time work there, what the folder says of the game
// installed in it, and the room it has and the game takes. The player's other files there are never
// the launcher's to remove or carry along. A path and a description: cheap to copy, nothing is read
// or written when it is made.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "juego/juego.hpp"
#include "platform/cerrojo.hpp"
#include "platform/debajo.hpp"
#include "registros/flujo.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

// The two parts of the room the game takes: the game folder (a walk of every file, the costly part,
// which only an install, a repair, a move or the player changes) and the state files (which a check
// may rewrite).
struct Ocupacion {
    std::int64_t juego = 0;
    std::int64_t estado = 0;
};

class CarpetaInstalacion {
  public:
    // The launcher's files in the install folder, beside the game folder.
    static constexpr const char* archivoCerrojo = ".lanzador.lock";
    static constexpr const char* archivoManifiesto = "manifiesto.json"; // the release's, as last fetched
    static constexpr const char* archivoHuellas = "huellas.json";       // the fingerprint cache
    static constexpr const char* archivoInstalando = "instalando.json"; // a run began and did not finish
    static constexpr const char* archivoMarca = "instalado.json";       // a run finished: the release
    static constexpr const char* archivoConfianza = "confianza.json";   // what signed releases it took
    // The state files, the marker last: a copy that has it has everything else.
    static constexpr std::array<std::string_view, 5> archivosDeEstado = {
        archivoManifiesto, archivoHuellas, archivoConfianza, archivoInstalando, archivoMarca};

    CarpetaInstalacion(std::filesystem::path ruta, Juego juego);

    const std::filesystem::path& ruta() const { return ruta_; }
    const Juego& juego() const { return juego_; }
    // The game folder, the bundle in it and the bundle's executable.
    std::filesystem::path carpetaDelJuego() const { return juego_.carpetaEn(ruta_); }
    std::filesystem::path app() const { return juego_.appEn(ruta_); }
    std::filesystem::path ejecutable() const { return app() / juego_.ejecutable; }
    // A file of the launcher's own in the folder (one of the names above).
    std::filesystem::path estado(std::string_view archivo) const { return ruta_ / archivo; }

    // ---- The lock ---------------------------------------------------------------------------------
    // The folder's lock, which an install, a move and an uninstall hold for as long as they work on
    // the folder (it must exist). Throws Fallo::enUso(ruta) when another run, of this process or
    // another, holds it; Fallo::disco when it cannot be taken.
    plataforma::Cerrojo tomarCerrojo() const;
    // The folder itself, open (links in its own path followed: it is the folder the player chose).
    // Throws Fallo::disco when it cannot be opened.
    plataforma::Carpeta abrir() const;

    // ---- What is installed ------------------------------------------------------------------------
    // None of these throws; they look at the file system only.
    // The release of a completed run whose executable can be started: the bundle's own version, else
    // the marker's.
    std::optional<std::string> versionInstalada() const;
    bool juegoPresente() const;
    // A run began here and did not finish.
    bool instalacionInterrumpida() const;
    // An installed game whose bundle and marker both name another release than `version`.
    bool necesitaActualizar(const std::string& version) const;
    // The engine version the game's data names.
    std::optional<std::string> versionUnity() const;
    // A game folder or a run's marker is here (an interrupted install too).
    bool tieneInstalacion() const;
    // The game's executable of this folder is running now (the process list's exact path).
    bool juegoAbierto() const;

    // ---- State files ------------------------------------------------------------------------------
    // A run is about to change the game: the marker goes and instalando.json says so until
    // instalacionTerminada(); neither failure is reported (a marker that stays is removed by the run
    // that finishes).
    void empezarInstalacion() const;
    // The marker of a finished run of release `version`. Throws Fallo::disco.
    void marcarInstalada(const std::string& version) const;
    void instalacionTerminada() const;
    // The fingerprint cache, read against `lista` when given (which must outlive it); none when it is
    // missing or unreadable.
    std::optional<Huellas> leerHuellas(const ListaArchivos* lista = nullptr) const;
    // The fingerprint cache replaced atomically with the entries `fuente` gives.
    std::error_code escribirHuellas(const flujo::FuenteHuellas& fuente) const;

    // ---- Room ---------------------------------------------------------------------------------------
    // Free bytes on the folder's volume (of its nearest existing parent when it does not exist yet);
    // 0 when unknown.
    std::int64_t espacioLibre() const;
    // Bytes the game takes here: the game folder's regular files and the state files, links neither
    // followed nor counted. 0 when there is no install or the folder cannot be opened.
    std::int64_t espacioDelJuego() const;
    // The same with the folder already open as `abierta`.
    std::int64_t espacioDelJuego(const plataforma::Carpeta& abierta) const;
    // Each part measured when asked for; the game folder's left at 0 otherwise.
    Ocupacion ocupacion(bool conJuego) const;

    // ---- The game's settings ------------------------------------------------------------------------
    // Writes the quest language into the game folder's settings file. Throws Fallo::disco.
    void ajustarJuego(const std::string& idioma) const;

  private:
    std::filesystem::path ruta_;
    Juego juego_;
};

} // namespace brimharrow
