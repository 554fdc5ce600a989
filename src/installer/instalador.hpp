#pragma once
// The installer bound to one install folder: what the rest of the launcher names. It owns the folder
// (CarpetaInstalacion) and its run (Corrida: the current one, or the last), and hands most questions
// to them; it holds the pause and the cancel (a Mando, which every run of it follows).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fallos/fallo.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/corrida.hpp"
#include "juego/juego.hpp"
#include "net/mando.hpp"
#include "net/servidor.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class Instalador : public std::enable_shared_from_this<Instalador> {
  public:
    // Nothing is read or written at creation. Every request of the installer goes to `servidor`; the
    // game goes where `juego` says, in `carpeta`.
    static std::shared_ptr<Instalador> crear(std::filesystem::path carpeta, Servidor servidor, Juego juego);

    const CarpetaInstalacion& instalacion() const { return instalacion_; }
    const std::filesystem::path& carpeta() const { return instalacion_.ruta(); }
    const Servidor& servidor() const { return servidor_; }
    const Juego& juego() const { return instalacion_.juego(); }
    std::filesystem::path app() const { return instalacion_.app(); }
    std::filesystem::path ejecutable() const { return instalacion_.ejecutable(); }
    std::filesystem::path estado(std::string_view archivo) const { return instalacion_.estado(archivo); }

    // Where progress reports go; set by the owner before a run, called outside the lock from any
    // thread, possibly twice at the same moment.
    std::function<void(const Progreso&)> alProgreso;

    // ---- The run ------------------------------------------------------------------------------
    // Installs, updates or repairs the game (Corrida::correr). Blocks until done. Throws Fallo, or
    // Cancelado when the installer was cancelled. The owner never starts two runs of one installer at
    // once; a run of another installer or process on the same folder makes this one fail at once
    // (Fallo::enUso), through the folder's lock held for the whole run.
    void instalar(const std::string& idioma, bool reparar = false);

    // Any thread, any time.
    void pausar(bool valor);
    bool pausado() const;
    void cancelar();

    // The current run, or the last one.
    Corrida& corrida() { return corrida_; }
    const Corrida& corrida() const { return corrida_; }
    Fase modo() const { return corrida_.modo(); }
    // Where the run stands now, the pause included.
    Progreso informe() const;
    // Files the last run found missing or damaged and put back in order (fetched or copied again).
    int archivosRehechos() const { return corrida_.rehechos(); }

    // ---- The folder ---------------------------------------------------------------------------
    std::optional<std::string> versionInstalada() const { return instalacion_.versionInstalada(); }
    bool juegoPresente() const { return instalacion_.juegoPresente(); }
    bool instalacionInterrumpida() const { return instalacion_.instalacionInterrumpida(); }
    bool necesitaActualizar(const std::string& version) const {
        return instalacion_.necesitaActualizar(version);
    }
    // Whether the game is in place as the fingerprint cache saw it, reading no file (Comparacion).
    bool comprobacionRapida(const Manifiesto& m) const;
    bool juegoAbierto() const { return instalacion_.juegoAbierto(); }
    void ajustarJuego(const std::string& idioma) const { instalacion_.ajustarJuego(idioma); }
    std::int64_t espacioLibre() const { return instalacion_.espacioLibre(); }

  private:
    Instalador(std::filesystem::path carpeta, Servidor servidor, Juego juego)
        : instalacion_(std::move(carpeta), std::move(juego)), servidor_(std::move(servidor)) {}

    const CarpetaInstalacion instalacion_;
    const Servidor servidor_;
    Corrida corrida_;
    // Pause and cancel: the run's downloads are its group, and its waits follow it.
    Mando mando_;
};

} // namespace brimharrow
