#pragma once
// Files of the game folder the release does not list and that must not stay: extras in the bundle's
// code folders (the game could load them as code) and stale asset bundles of its content folders.
// Nothing is followed through a link; nothing here throws.

#include <filesystem>
#include <vector>

#include "installer/carpeta_instalacion.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class Sobrantes {
  public:
    // In the bundle of `carpeta`, against the release's `lista`; both must outlive this.
    Sobrantes(const CarpetaInstalacion& carpeta, const ListaArchivos& lista)
        : carpeta_(carpeta), lista_(lista) {}

    // Files and links of the code folders that the list does not name. The executable is never one:
    // it may be the launcher's own copy, unlisted.
    std::vector<std::filesystem::path> deCodigo() const;
    // Bundles of the content folders the list no longer names, in a folder the release owns (it ships
    // a catalogue there) and only while the disk holds at most twice the bundles the list names there.
    std::vector<std::filesystem::path> bundles() const;
    // Removes these files of the bundle, each reached through folders opened below the install folder;
    // one that cannot be reached so stays.
    void borrar(const std::vector<std::filesystem::path>& archivos) const;

  private:
    const CarpetaInstalacion& carpeta_;
    const ListaArchivos& lista_;
};

} // namespace brimharrow
