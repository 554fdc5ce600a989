# Install layout, relative to the prefix, the same for `cmake --install build --prefix P` and the
# package:
#   bin/brimharrow                     the launcher
#   lib/brimharrow/                    its desktop module (looked for at ../lib/brimharrow)
#   share/brimharrow/ui, programa      its page and embedded game program (../share/brimharrow)
#   share/applications, icons, metainfo, man, doc   what desktops and software centres read
# The launcher finds its files relative to its own executable, so an installed tree can be moved.
#
# Components: "lanzador", the player's launcher, is the default and the only one a plain
# `cmake --install` installs; "herramientas" (brimharrow-publicar, brimharrow-servidor) is for
# release engineers: cmake --install build --component herramientas --prefix P.

set(BRIMHARROW_ID_APLICACION org.brimharrow.Lanzador)
set(BRIMHARROW_URL_PROYECTO "https://brimharrow.example.org" CACHE STRING
    "Project web site, named by the AppStream metadata (with the screenshots under capturas/) and the package")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME lanzador)

set(_empaque ${PROJECT_SOURCE_DIR}/packaging)
set(_generados ${CMAKE_BINARY_DIR}/empaque)

# The launcher, its module and its resources. The relative folders are the ones the launcher
# searches (src/platform), not GNUInstallDirs' multiarch ones.
install(TARGETS brimharrow RUNTIME DESTINATION bin COMPONENT lanzador)
if(TARGET brimharrow_escritorio_modulo)
  install(TARGETS brimharrow_escritorio_modulo LIBRARY DESTINATION lib/brimharrow COMPONENT lanzador)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ui DESTINATION share/brimharrow COMPONENT lanzador)
# The embedded program is installed byte for byte as the build made it (never stripped): the
# launcher copies it into a player's game as the game's own executable.
install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/resources/programa/Brimharrow
        DESTINATION share/brimharrow/programa COMPONENT lanzador)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/resources/programa/unity.txt
        DESTINATION share/brimharrow/programa COMPONENT lanzador)

install(TARGETS brimharrow-publicar brimharrow-servidor RUNTIME DESTINATION bin
        COMPONENT herramientas EXCLUDE_FROM_ALL)

# Desktop entry and AppStream metadata.
install(FILES ${_empaque}/${BRIMHARROW_ID_APLICACION}.desktop DESTINATION share/applications COMPONENT lanzador)
configure_file(${_empaque}/${BRIMHARROW_ID_APLICACION}.metainfo.xml.in
               ${_generados}/${BRIMHARROW_ID_APLICACION}.metainfo.xml @ONLY)
install(FILES ${_generados}/${BRIMHARROW_ID_APLICACION}.metainfo.xml DESTINATION share/metainfo COMPONENT lanzador)

# Icons: the SVG, and PNGs rendered from it for the sizes menus and docks ask for.
install(FILES ${_empaque}/${BRIMHARROW_ID_APLICACION}.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT lanzador)
find_program(BRIMHARROW_RSVG_CONVERT rsvg-convert)
if(BRIMHARROW_RSVG_CONVERT)
  set(_pngs)
  foreach(_lado IN ITEMS 16 24 32 48 64 128 256 512)
    set(_carpeta ${_generados}/iconos/${_lado}x${_lado})
    set(_png ${_carpeta}/${BRIMHARROW_ID_APLICACION}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_carpeta}
      COMMAND ${BRIMHARROW_RSVG_CONVERT} -w ${_lado} -h ${_lado} -o ${_png} ${_empaque}/${BRIMHARROW_ID_APLICACION}.svg
      DEPENDS ${_empaque}/${BRIMHARROW_ID_APLICACION}.svg
      COMMENT "Icon ${_lado}x${_lado}" VERBATIM)
    list(APPEND _pngs ${_png})
    install(FILES ${_png} DESTINATION share/icons/hicolor/${_lado}x${_lado}/apps COMPONENT lanzador)
  endforeach()
  add_custom_target(brimharrow_iconos ALL DEPENDS ${_pngs})
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): only the scalable icon will be installed")
endif()

# Manual page, copyright and changelog, compressed the way Debian keeps them.
find_program(BRIMHARROW_GZIP gzip REQUIRED)
set(_comprimidos)
foreach(_par IN ITEMS "brimharrow.6|man6/brimharrow.6" "changelog|doc/changelog")
  string(REPLACE "|" ";" _par "${_par}")
  list(GET _par 0 _origen)
  list(GET _par 1 _destino)
  add_custom_command(OUTPUT ${_generados}/${_destino}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${_empaque}/${_origen} ${_generados}/${_destino}
    COMMAND ${BRIMHARROW_GZIP} -9nf ${_generados}/${_destino}
    DEPENDS ${_empaque}/${_origen} VERBATIM)
  list(APPEND _comprimidos ${_generados}/${_destino}.gz)
endforeach()
add_custom_target(brimharrow_documentos ALL DEPENDS ${_comprimidos})
install(FILES ${_generados}/man6/brimharrow.6.gz DESTINATION share/man/man6 COMPONENT lanzador)
configure_file(${_empaque}/copyright.in ${_generados}/doc/copyright @ONLY)
install(FILES ${_generados}/doc/changelog.gz ${_generados}/doc/copyright DESTINATION share/doc/brimharrow
        COMPONENT lanzador)
