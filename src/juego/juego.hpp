#pragma once
// What the launcher knows of the game it installs: where the game goes in an install folder, which of
// its files the launcher looks at, where the game keeps its settings, and how the release and account
// servers name it. Made once (Juego::brimharrow, in main) and passed to whatever reaches the game's
// files, its settings or its releases; nothing else spells out the game's layout.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimharrow {

struct Juego {
    // The game's name: a folder the player chooses gets an install folder of this name inside it.
    std::string nombre;
    // Below the install folder: the game folder, and the application bundle inside it.
    std::string carpeta;
    std::string bundle;
    // Release paths, relative to the bundle: the executable, the property list that names the
    // bundle's version, and the engine's data file that names the engine's version.
    std::string ejecutable;
    std::string infoPlist;
    std::string datosMotor;
    // Folders of the bundle whose files the game may load as code: an unlisted file there goes.
    std::vector<std::string> carpetasDeCodigo;
    // Release paths that hold code (execute permission): those starting with one of the prefixes or
    // ending with one of the suffixes.
    std::vector<std::string> prefijosDeCodigo;
    std::vector<std::string> sufijosDeCodigo;
    // The engine's content folders ("…/StreamingAssets/aa/"): bundles the release no longer lists go.
    std::string contenidos;
    // The game's settings files: one in the game folder (the quest language), one below the user's
    // application-support folder (the display mode).
    std::string ajustes;
    std::string ajustesUsuario;
    // The release server's key for the game's platform in its version document, and the platform
    // the account server and the page are told.
    std::string plataforma;
    std::string sistema;
    // The release server's documents and contents, relative to its base URL.
    std::string documentoVersion;
    std::string documentoNovedades;
    std::string carpetaArchivos; // a content is at this folder + its digest
    // Of a signed release: the signatures of a version document, at this folder + the digest of its
    // exact bytes; and the key lists a root signed, at this folder + the digest of theirs (their
    // signatures beside them, + ".firma").
    std::string carpetaFirmas;
    std::string carpetaClaves;

    // Brimharrow for macOS, as its releases are published.
    static Juego brimharrow();

    // The game folder and the bundle of the install folder `instalacion`.
    std::filesystem::path carpetaEn(const std::filesystem::path& instalacion) const {
        return instalacion / carpeta;
    }
    std::filesystem::path appEn(const std::filesystem::path& instalacion) const {
        return carpetaEn(instalacion) / bundle;
    }
    // The bundle relative to the install folder ("Juego/Brimharrow.app").
    std::string base() const { return carpeta + "/" + bundle; }
    // The release server's path of the content with this digest ("descargas/archivos/<sha256>").
    std::string archivo(std::string_view sha256) const { return carpetaArchivos + std::string(sha256); }
    // Whether the release path holds code.
    bool esCodigo(std::string_view ruta) const;
};

} // namespace brimharrow
