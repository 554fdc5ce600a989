# Certificates and pinned fingerprints, made once per build tree with the openssl tool, never
# committed. Two of them, never the same:
# - the build's pin (BRIMHARROW_HUELLA_EFECTIVA): BRIMHARROW_HUELLA_CERTIFICADO, or in development
#   builds without one the fingerprint of a loopback certificate made in <build>/certificado/, which
#   brimharrow-servidor presents by default. The launcher and the tools are linked with it.
# - the tests' pin (BRIMHARROW_HUELLA_PRUEBAS): a loopback certificate made in
#   <build>/certificado-pruebas/ whenever tests or fuzz targets are built. Their servers present it
#   and their programs are linked with its fingerprint, whatever the build pins.
set(BRIMHARROW_CERT_DIR "${CMAKE_BINARY_DIR}/certificado")
set(BRIMHARROW_CERT_PEM "${BRIMHARROW_CERT_DIR}/servidor.pem")
set(BRIMHARROW_CERT_CLAVE "${BRIMHARROW_CERT_DIR}/servidor.key")
set(BRIMHARROW_CERT_PRUEBAS_DIR "${CMAKE_BINARY_DIR}/certificado-pruebas")
set(BRIMHARROW_CERT_PRUEBAS_PEM "${BRIMHARROW_CERT_PRUEBAS_DIR}/servidor.pem")
set(BRIMHARROW_CERT_PRUEBAS_CLAVE "${BRIMHARROW_CERT_PRUEBAS_DIR}/servidor.key")

# brimharrow_certificado(CARPETA NOMBRE VARIABLE): a self-signed certificate for 127.0.0.1 and
# localhost in CARPETA/servidor.pem with its key, made unless both are there; VARIABLE is set to the
# SHA-256 of its DER, 64 lowercase hex digits.
function(brimharrow_certificado carpeta nombre variable)
  find_program(OPENSSL_TOOL openssl)
  if(NOT OPENSSL_TOOL)
    message(FATAL_ERROR "the openssl tool makes the ${nombre} certificate: install it (scripts/instalar-dependencias)")
  endif()
  set(pem "${carpeta}/servidor.pem")
  set(clave "${carpeta}/servidor.key")
  if(NOT EXISTS "${pem}" OR NOT EXISTS "${clave}")
    file(MAKE_DIRECTORY "${carpeta}")
    execute_process(
      COMMAND ${OPENSSL_TOOL} req -x509 -newkey rsa:2048 -nodes -days 3650
              -subj "/CN=${nombre}" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
              -keyout "${clave}" -out "${pem}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      file(REMOVE "${pem}" "${clave}")
      message(FATAL_ERROR "openssl could not make the ${nombre} certificate")
    endif()
  endif()
  execute_process(
    COMMAND ${OPENSSL_TOOL} x509 -in "${pem}" -outform DER
    COMMAND ${OPENSSL_TOOL} dgst -sha256 -r
    OUTPUT_VARIABLE dgst RESULT_VARIABLE rc)
  string(REGEX MATCH "^[0-9a-f]+" huella "${dgst}")
  string(LENGTH "${huella}" largo)
  if(NOT rc EQUAL 0 OR NOT largo EQUAL 64)
    message(FATAL_ERROR "could not fingerprint ${pem}")
  endif()
  set(${variable} "${huella}" PARENT_SCOPE)
endfunction()

if(BRIMHARROW_HUELLA_CERTIFICADO STREQUAL "" AND BRIMHARROW_DESARROLLO)
  brimharrow_certificado("${BRIMHARROW_CERT_DIR}" brimharrow-desarrollo BRIMHARROW_HUELLA_EFECTIVA)
  message(STATUS "Development certificate pinned: ${BRIMHARROW_HUELLA_EFECTIVA}")
else()
  set(BRIMHARROW_HUELLA_EFECTIVA "${BRIMHARROW_HUELLA_CERTIFICADO}")
  # CMake's regular expressions have no {n} repetition: check the digits and the length apart.
  string(LENGTH "${BRIMHARROW_HUELLA_EFECTIVA}" _largo)
  if(NOT BRIMHARROW_HUELLA_EFECTIVA MATCHES "^[0-9a-f]*$" OR NOT (_largo EQUAL 0 OR _largo EQUAL 64))
    message(FATAL_ERROR "BRIMHARROW_HUELLA_CERTIFICADO must be 64 lowercase hex digits")
  endif()
endif()

if(BRIMHARROW_PRUEBAS OR BRIMHARROW_FUZZ)
  brimharrow_certificado("${BRIMHARROW_CERT_PRUEBAS_DIR}" brimharrow-pruebas BRIMHARROW_HUELLA_PRUEBAS)
  if(BRIMHARROW_HUELLA_PRUEBAS STREQUAL BRIMHARROW_HUELLA_EFECTIVA)
    message(FATAL_ERROR "the build pins the tests' own certificate: pin another one")
  endif()
endif()
