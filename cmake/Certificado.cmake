# Development certificate: made once per build tree with the openssl tool, never committed.
# The launcher pins its fingerprint; the local servers and the tests present it.
set(BRIMHARROW_CERT_DIR "${CMAKE_BINARY_DIR}/certificado")
set(BRIMHARROW_CERT_PEM "${BRIMHARROW_CERT_DIR}/servidor.pem")
set(BRIMHARROW_CERT_CLAVE "${BRIMHARROW_CERT_DIR}/servidor.key")

if(BRIMHARROW_HUELLA_CERTIFICADO STREQUAL "" AND BRIMHARROW_DESARROLLO)
  find_program(OPENSSL_TOOL openssl REQUIRED)
  if(NOT EXISTS "${BRIMHARROW_CERT_PEM}")
    file(MAKE_DIRECTORY "${BRIMHARROW_CERT_DIR}")
    execute_process(
      COMMAND ${OPENSSL_TOOL} req -x509 -newkey rsa:2048 -nodes -days 3650
              -subj "/CN=brimharrow-desarrollo" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
              -keyout "${BRIMHARROW_CERT_CLAVE}" -out "${BRIMHARROW_CERT_PEM}"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "openssl could not make the development certificate")
    endif()
  endif()
  execute_process(
    COMMAND ${OPENSSL_TOOL} x509 -in "${BRIMHARROW_CERT_PEM}" -outform DER
    COMMAND ${OPENSSL_TOOL} dgst -sha256 -r
    OUTPUT_VARIABLE _dgst RESULT_VARIABLE _rc)
  string(REGEX MATCH "^[0-9a-f]+" _huella "${_dgst}")
  string(LENGTH "${_huella}" _largo)
  if(NOT _largo EQUAL 64)
    message(FATAL_ERROR "could not fingerprint ${BRIMHARROW_CERT_PEM}")
  endif()
  set(BRIMHARROW_HUELLA_EFECTIVA "${_huella}")
  message(STATUS "Development certificate pinned: ${_huella}")
else()
  set(BRIMHARROW_HUELLA_EFECTIVA "${BRIMHARROW_HUELLA_CERTIFICADO}")
  # CMake's regular expressions have no {n} repetition: check the digits and the length apart.
  string(LENGTH "${BRIMHARROW_HUELLA_EFECTIVA}" _largo)
  if(NOT BRIMHARROW_HUELLA_EFECTIVA MATCHES "^[0-9a-f]*$" OR NOT (_largo EQUAL 0 OR _largo EQUAL 64))
    message(FATAL_ERROR "BRIMHARROW_HUELLA_CERTIFICADO must be 64 lowercase hex digits")
  endif()
endif()
