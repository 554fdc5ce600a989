# The Debian package: `cpack` in the build folder makes brimharrow_<version>_<arch>.deb from the
# default install (the launcher component, under /usr). The release tools are not in it: they are
# built and installed from source by the people who publish releases.
# A package carries the build's default server and certificate pin: make it from a build configured
# with the real ones, not from a development build.

set(BRIMHARROW_MANTENEDOR "The Brimharrow developers <lanzador@brimharrow.example.org>" CACHE STRING
    "Maintainer named by the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimharrow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brimharrow developers")
set(CPACK_PACKAGE_CONTACT "${BRIMHARROW_MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for the game Brimharrow")
# Lines of at most 80 characters: CPack puts them into the control file as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The desktop launcher of the game Brimharrow. It installs the game into a folder"
  "of the player's choice and keeps it at the current release, downloading only"
  "what changed and resuming interrupted downloads; it verifies and repairs the"
  "installed files, signs the player in to a Brimharrow account and starts the"
  "game. Its window shows the release notes in English or Spanish.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRIMHARROW_MANTENEDOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRIMHARROW_URL_PROYECTO}")
# Dependencies from the libraries the binaries link (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The staged tree gets Debian's layout for games and the package's lintian overrides.
set(CPACK_BRIMHARROW_EMPAQUE ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/preparar-deb.cmake)

include(CPack)
