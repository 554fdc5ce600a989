// The installed version as CarpetaInstalacion::versionInstalada() reads it from the game's Info.plist. A
// game folder is prepared once (the executable and the completed-run marker); each input becomes
// its Info.plist. The first byte picks the form:
//   0: the bytes as they are (XML, binary or garbage): the version read from the file is the one the
//      property-list reader finds in the same bytes, or else the marker's;
//   1, 2: the rest as the version string of a binary (1) or XML (2) plist written by libplist: the
//      same string comes back.

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "comun.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/versiones.hpp"

using namespace brimharrow;
using fuzz::exigir;
namespace fs = std::filesystem;

namespace {

constexpr const char* versionMarca = "0.0.1-marca";

struct Preparado {
    fs::path carpeta;
    std::unique_ptr<CarpetaInstalacion> instalacion;

    Preparado() {
        std::string plantilla = (fs::temp_directory_path() / "brimharrow-fuzz-plist-XXXXXX").string();
        if (!::mkdtemp(plantilla.data())) fuzz::fallar("mkdtemp");
        carpeta = plantilla;
        instalacion = std::make_unique<CarpetaInstalacion>(carpeta, Juego::brimharrow());
        fs::create_directories(instalacion->ejecutable().parent_path());
        escribir(instalacion->ejecutable(), "#!/bin/sh\n");
        fs::permissions(instalacion->ejecutable(), fs::perms::owner_all);
        escribir(instalacion->estado("instalado.json"),
                 codificar(Marca{versionMarca, "2025-03-01T10:20:30Z"}));
        exigir(instalacion->versionInstalada() == versionMarca, "the prepared game has no installed version");
    }
    ~Preparado() {
        std::error_code ec;
        fs::remove_all(carpeta, ec);
    }
    fs::path infoPlist() const { return instalacion->app() / "Contents" / "Info.plist"; }

    static void escribir(const fs::path& ruta, std::string_view datos) {
        std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
        f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
        if (!f.flush()) fuzz::fallar("cannot write", ruta.string());
    }
};

Preparado& juego() {
    static Preparado j;
    return j;
}

using Nodo = std::unique_ptr<void, void (*)(plist_t)>;

// A string libplist writes and reads unchanged in both forms: UTF-8 text without control characters.
bool textoPlist(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    // Well-formed multi-byte sequences: the writer converts them to UTF-16 for the binary form.
    return fuzz::utf8(s);
}

std::string plistConVersion(const std::string& version, bool binario) {
    Nodo dic(plist_new_dict(), plist_free);
    plist_dict_set_item(dic.get(), "CFBundleIdentifier", plist_new_string("com.brimharrow.juego"));
    plist_dict_set_item(dic.get(), "CFBundleShortVersionString", plist_new_string(version.c_str()));
    char* datos = nullptr;
    std::uint32_t largo = 0;
    if (binario)
        plist_to_bin(dic.get(), &datos, &largo);
    else
        plist_to_xml(dic.get(), &datos, &largo);
    if (!datos) fuzz::fallar("libplist wrote nothing", version);
    std::string r(datos, largo);
    if (binario)
        plist_to_bin_free(datos);
    else
        plist_to_xml_free(datos);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n == 0) return 0;
    const std::string_view resto = fuzz::vista(datos + 1, n - 1);
    Preparado& j = juego();
    switch (datos[0] % 3) {
    case 0: {
        Preparado::escribir(j.infoPlist(), resto);
        const auto version = j.instalacion->versionInstalada();
        exigir(version.has_value(), "a readable marker gave no installed version");
        exigir(*version == versionDePlist(resto).value_or(versionMarca),
               "the installed version is not the bundle's", *version);
        break;
    }
    default: {
        const std::string version(resto);
        if (!textoPlist(version)) return 0;
        const std::string archivo = plistConVersion(version, datos[0] % 3 == 1);
        Preparado::escribir(j.infoPlist(), archivo);
        exigir(j.instalacion->versionInstalada() == version, "the bundle's version did not come back",
               archivo);
        break;
    }
    }
    return 0;
}
