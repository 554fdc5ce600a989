#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <string_view>

namespace brimharrow::prueba {

class CarpetaTemporal {
  public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    const std::filesystem::path& ruta() const { return ruta_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return ruta_ / rel; }

  private:
    std::filesystem::path ruta_;
};

// Writes bytes to a file, creating its folders.
void escribir(const std::filesystem::path& archivo, std::string_view contenido);
// The whole file, or "" when it cannot be read.
std::string leer(const std::filesystem::path& archivo);

} // namespace brimharrow::prueba
