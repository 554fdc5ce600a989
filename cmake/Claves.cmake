# The root public keys a build trusts for the publisher's signatures, fixed when a program is linked
# (like the pinned fingerprint), and keys made per build tree with the openssl tool, never committed:
# - the build's roots (BRIMHARROW_RAICES_EFECTIVAS, hex): the Ed25519 public keys of the PEM files in
#   BRIMHARROW_CLAVE_RAIZ (a list: "a.pem;b.pem"), or in development builds without one a root made in
#   <build>/claves/ (raiz.pem and raiz.pub), which scripts/demo signs the sample release with. None:
#   the launcher reads unsigned releases as releases were always read.
# - the tests' root (BRIMHARROW_RAIZ_PRUEBAS): made in <build>/claves-pruebas/ whenever tests or fuzz
#   targets are built; their programs trust it, whatever the build trusts.
set(BRIMHARROW_CLAVE_RAIZ "" CACHE STRING "Ed25519 public keys (PEM files, ';'-separated) whose signatures releases must carry")
set(BRIMHARROW_CLAVES_DIR "${CMAKE_BINARY_DIR}/claves")
set(BRIMHARROW_CLAVES_PRUEBAS_DIR "${CMAKE_BINARY_DIR}/claves-pruebas")

# brimharrow_hex_clave(ARCHIVO VARIABLE): the 32 bytes of the Ed25519 public key in the PEM file, as
# 64 lowercase hex digits; a file that holds no such key stops the configuration.
function(brimharrow_hex_clave archivo variable)
  find_program(OPENSSL_TOOL openssl REQUIRED)
  set(der "${CMAKE_BINARY_DIR}/CMakeFiles/clave-raiz.der")
  execute_process(COMMAND ${OPENSSL_TOOL} pkey -pubin -in "${archivo}" -outform DER -out "${der}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    file(READ "${der}" hex HEX)
    file(REMOVE "${der}")
  endif()
  # An Ed25519 SubjectPublicKeyInfo is 12 fixed bytes, then the key's 32.
  if(NOT rc EQUAL 0 OR NOT hex MATCHES "^302a300506032b6570032100([0-9a-f]+)$")
    message(FATAL_ERROR "${archivo} is not an Ed25519 public key (openssl pkey -in KEY.pem -pubout -out KEY.pub)")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# brimharrow_clave_nueva(CARPETA VARIABLE): CARPETA/raiz.pem and raiz.pub, made unless both are there;
# VARIABLE is set to the public key's hex.
function(brimharrow_clave_nueva carpeta variable)
  find_program(OPENSSL_TOOL openssl REQUIRED)
  if(NOT EXISTS "${carpeta}/raiz.pem" OR NOT EXISTS "${carpeta}/raiz.pub")
    file(MAKE_DIRECTORY "${carpeta}")
    execute_process(COMMAND ${OPENSSL_TOOL} genpkey -algorithm ed25519 -out "${carpeta}/raiz.pem" RESULT_VARIABLE a)
    execute_process(COMMAND ${OPENSSL_TOOL} pkey -in "${carpeta}/raiz.pem" -pubout -out "${carpeta}/raiz.pub"
                    RESULT_VARIABLE b)
    if(NOT a EQUAL 0 OR NOT b EQUAL 0)
      file(REMOVE "${carpeta}/raiz.pem" "${carpeta}/raiz.pub")
      message(FATAL_ERROR "openssl could not make an Ed25519 key in ${carpeta}")
    endif()
  endif()
  brimharrow_hex_clave("${carpeta}/raiz.pub" hex)
  set(${variable} "${hex}" PARENT_SCOPE)
endfunction()

set(BRIMHARROW_RAICES_EFECTIVAS "")
if(BRIMHARROW_CLAVE_RAIZ STREQUAL "" AND BRIMHARROW_DESARROLLO)
  brimharrow_clave_nueva("${BRIMHARROW_CLAVES_DIR}" BRIMHARROW_RAICES_EFECTIVAS)
  message(STATUS "Development root key trusted: ${BRIMHARROW_RAICES_EFECTIVAS} (${BRIMHARROW_CLAVES_DIR})")
else()
  foreach(archivo IN LISTS BRIMHARROW_CLAVE_RAIZ)
    brimharrow_hex_clave("${archivo}" hex)
    list(APPEND BRIMHARROW_RAICES_EFECTIVAS "${hex}")
  endforeach()
endif()

if(BRIMHARROW_PRUEBAS OR BRIMHARROW_FUZZ)
  brimharrow_clave_nueva("${BRIMHARROW_CLAVES_PRUEBAS_DIR}" BRIMHARROW_RAIZ_PRUEBAS)
endif()
