# CPack runs this on the staged Debian package before building it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(_usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Debian keeps games' programs in /usr/games: the launcher moves there from /usr/bin. It finds its
# files relative to its own folder (../share/brimharrow, ../lib/brimharrow), the same from either.
if(NOT EXISTS "${_usr}/bin/brimharrow")
  message(FATAL_ERROR "the staged package has no ${CPACK_PACKAGING_INSTALL_PREFIX}/bin/brimharrow")
endif()
file(MAKE_DIRECTORY "${_usr}/games")
file(RENAME "${_usr}/bin/brimharrow" "${_usr}/games/brimharrow")
file(GLOB _resto "${_usr}/bin/*")
if(NOT _resto)
  file(REMOVE_RECURSE "${_usr}/bin")
endif()

# Lintian's notes on this package belong to the package, not to every install.
file(MAKE_DIRECTORY "${_usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_BRIMHARROW_EMPAQUE}/lintian-overrides" "${_usr}/share/lintian/overrides/brimharrow")
