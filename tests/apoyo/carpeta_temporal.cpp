/*
 * Gives a test a private folder that goes away with its object, and reads and writes whole files.
 * Setting up fails loudly, as the constructor and escribir throw, while the destructor collects
 * its errors in an error_code, since throwing there would end the process.
 */
#include "apoyo/carpeta_temporal.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brimharrow::prueba {

CarpetaTemporal::CarpetaTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "brimharrow-prueba-XXXXXX").string();
    // mkdtemp replaces the six X in place with a unique ending, so it needs a writable buffer,
    // which then holds the real path.
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
    ruta_ = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code ec;
    // Tests make folders read-only to provoke failures; give write access back before removing.
    for (auto it = fs::recursive_directory_iterator(ruta_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(ruta_, ec);
}

void escribir(const fs::path& archivo, std::string_view contenido) {
    fs::create_directories(archivo.parent_path());
    std::ofstream f(archivo, std::ios::binary | std::ios::trunc);
    f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
    if (!f) throw std::runtime_error("no se pudo escribir " + archivo.string());
}

std::string leer(const fs::path& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace brimharrow::prueba
