// The session file reader. Input: a flags byte, the origin's length and the origin, then the file's
// bytes. The file is written owner-only (or, with flag bit 0, readable by the group) and read back.
// A file others may read gives none and is deleted; an owner-only one is left alone; cookies that
// were read, written with escribir() to another file, read the same from it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "accounts/archivo_sesion.hpp"
#include "comun.hpp"

using namespace brimharrow;
using fuzz::exigir;
namespace fs = std::filesystem;

namespace {

struct Carpeta {
    fs::path ruta;
    Carpeta() {
        std::string plantilla = (fs::temp_directory_path() / "brimharrow-fuzz-sesion-XXXXXX").string();
        if (!::mkdtemp(plantilla.data())) fuzz::fallar("mkdtemp");
        ruta = plantilla;
    }
    ~Carpeta() {
        std::error_code ec;
        fs::remove_all(ruta, ec);
    }
};

const fs::path& carpeta() {
    static const Carpeta c;
    return c.ruta;
}

void escribirArchivo(const fs::path& ruta, std::string_view datos, mode_t modo) {
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fuzz::fallar("cannot create the session file");
    bool ok = ::fchmod(fd, modo) == 0;
    for (std::size_t hecho = 0; ok && hecho < datos.size();) {
        ssize_t k = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        ok = k > 0;
        if (ok) hecho += static_cast<std::size_t>(k);
    }
    ::close(fd);
    if (!ok) fuzz::fallar("cannot write the session file");
}

std::optional<mode_t> modo(const fs::path& ruta) {
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n < 2) return 0;
    const bool abierto = datos[0] & 1;
    const std::size_t largo = std::min<std::size_t>(datos[1] % 32u, n - 2);
    const std::string origen(fuzz::vista(datos + 2, largo));
    const std::string_view contenido = fuzz::vista(datos + 2 + largo, n - 2 - largo);

    const fs::path archivo = carpeta() / "sesion.json";
    escribirArchivo(archivo, contenido, abierto ? 0640 : 0600);
    const auto leido = ArchivoSesion::leer(archivo, origen);
    if (abierto) {
        exigir(!leido.has_value(), "a session file the group may read was trusted");
        exigir(!fs::exists(fs::symlink_status(archivo)), "a session file the group may read was kept");
        return 0;
    }
    exigir(modo(archivo) == mode_t{0600}, "reading changed or removed an owner-only session file");
    if (!leido) return 0;

    const fs::path copia = carpeta() / "copia" / "sesion.json";
    ArchivoSesion::escribir(copia, origen, *leido);
    exigir(modo(copia) == mode_t{0600}, "the written session file is not owner-only");
    exigir(ArchivoSesion::leer(copia, origen) == leido, "the session written back reads differently");
    ArchivoSesion::borrar(copia);
    exigir(!fs::exists(fs::symlink_status(copia)), "borrar() left the session file");
    return 0;
}
