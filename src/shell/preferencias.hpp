#pragma once
// The player's preferences: a small JSON object of strings in one file ("idioma", "carpeta",
// "pantalla"), next to nothing else. Keys this launcher does not know are kept as they are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimharrow {

class Preferencias {
  public:
    explicit Preferencias(std::filesystem::path archivo) : archivo_(std::move(archivo)) {}

    // $XDG_CONFIG_HOME/Brimharrow Lanzador/preferencias.json
    static std::filesystem::path archivoDelUsuario();

    const std::filesystem::path& archivo() const { return archivo_; }

    // The stored text, or none when the key is absent, not a string, or the file is missing or
    // unreadable (not a JSON object, too large, not a regular file). Reads the file on every call.
    // Any thread.
    std::optional<std::string> leer(std::string_view clave) const;

    // Stores the text under the key, keeping every other key of a readable file, through a
    // temporary file renamed into place; creates the folder. An unreadable file is replaced.
    // False when it could not be written. One writer at a time (the main thread).
    bool poner(std::string_view clave, std::string_view valor) const;

  private:
    std::filesystem::path archivo_;
};

// The launcher language for the user's preferred languages: "es" when the first one is Spanish or
// the list is empty, "en" otherwise.
std::string idiomaDe(const std::vector<std::string>& preferidos);

} // namespace brimharrow
