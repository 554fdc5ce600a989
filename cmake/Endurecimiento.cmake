# Hardening: the compiler and linker flags Debian builds its packages with
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all), for every target of the tree, the executables, the desktop
# module and the game program the launcher carries alike:
#   -D_FORTIFY_SOURCE=2                  checked versions of the C library's buffer functions (needs
#                                        optimisation: left out of Debug builds)
#   -fstack-protector-strong             stack canaries
#   -fstack-clash-protection             no jump over the stack guard page
#   -fcf-protection                      control-flow protection (x86 CET), where the target has it
#   -Wformat -Werror=format-security     no format string that is not a literal
#   -Wl,-z,relro -Wl,-z,now              relocations read-only after start-up, every symbol bound then
#   position-independent executables     (PIE)
# BRIMHARROW_ENDURECIDO turns them on; on by default except in builds instrumented for fuzzing or a
# sanitizer, whose runtimes do their own checks and do not mix with the C library's checked functions.

set(_instrumentado OFF)
if(BRIMHARROW_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(_instrumentado ON)
endif()
if(_instrumentado)
  set(_defecto OFF)
else()
  set(_defecto ON)
endif()
option(BRIMHARROW_ENDURECIDO "Build with Debian's hardening flags (FORTIFY, stack protector, RELRO, BIND_NOW, PIE)"
       ${_defecto})

# Every executable is linked as PIE (CMAKE_POSITION_INDEPENDENT_CODE), not just compiled for one.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

if(NOT BRIMHARROW_ENDURECIDO)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# -U first: a compiler that defines _FORTIFY_SOURCE itself would warn about the redefinition.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
                    -Wformat -Werror=format-security)
foreach(_bandera -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "BRIMHARROW_ADMITE${_bandera}" _variable)
  check_cxx_compiler_flag(${_bandera} ${_variable})
  if(${_variable})
    add_compile_options(${_bandera})
  endif()
endforeach()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" BRIMHARROW_ADMITE_RELRO_NOW)
if(NOT BRIMHARROW_ADMITE_RELRO_NOW)
  message(FATAL_ERROR "BRIMHARROW_ENDURECIDO: the linker takes no -z relro -z now; configure with "
                      "-DBRIMHARROW_ENDURECIDO=OFF")
endif()
add_link_options(LINKER:-z,relro,-z,now)
