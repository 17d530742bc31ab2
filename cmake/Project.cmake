# Build-wide settings and small helpers shared by every subsystem.

# User space is C++; the only C in the tree is kernel C, which takes the
# kernel's own dialect and warnings (KernelC.cmake). Tables of cases leave
# trailing fields at their defaults on purpose.
set(PELMO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${PELMO_WARNINGS}>")

if(PELMO_SANITIZE)
  set(PELMO_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${PELMO_SAN_FLAGS}>")
  add_link_options(${PELMO_SAN_FLAGS})
endif()

if(PELMO_FUZZ)
  # Coverage for the fuzz targets reaches into the code they call.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CROSSCOMPILING)
  set(PELMO_TARGET_ARCH mipsel)
else()
  set(PELMO_TARGET_ARCH host)
endif()

# The emulator prefix a test needs to start one of the target's programs
# from inside a test (empty on the host).
if(CMAKE_CROSSCOMPILING_EMULATOR)
  string(REPLACE ";" " " PELMO_EMULATOR_CMD "${CMAKE_CROSSCOMPILING_EMULATOR}")
else()
  set(PELMO_EMULATOR_CMD "")
endif()

# OpenSSL: the host's, or the mipsel sysroot that scripts/install-deps.sh
# unpacks: the checkout's own when it has one, else the machine's.
if(CMAKE_CROSSCOMPILING)
  set(ssl_sysroot /opt/pelmo3/mipsel-ssl)
  if(EXISTS ${CMAKE_SOURCE_DIR}/.deps/mipsel-ssl/usr/include/openssl/ssl.h)
    set(ssl_sysroot ${CMAKE_SOURCE_DIR}/.deps/mipsel-ssl)
  endif()
  set(PELMO_SSL_SYSROOT ${ssl_sysroot} CACHE PATH "Unpacked mipsel OpenSSL")
  if(NOT EXISTS ${PELMO_SSL_SYSROOT}/usr/include/openssl/ssl.h)
    message(FATAL_ERROR "mipsel OpenSSL not found in ${PELMO_SSL_SYSROOT}: run scripts/install-deps.sh")
  endif()
  add_library(pelmo_crypto SHARED IMPORTED GLOBAL)
  set_target_properties(pelmo_crypto PROPERTIES
    IMPORTED_LOCATION ${PELMO_SSL_SYSROOT}/usr/lib/mipsel-linux-gnu/libcrypto.so
    INTERFACE_INCLUDE_DIRECTORIES "${PELMO_SSL_SYSROOT}/usr/include;${PELMO_SSL_SYSROOT}/usr/include/mipsel-linux-gnu")
  add_library(OpenSSL::Crypto ALIAS pelmo_crypto)
  set(PELMO_SSL_LIBDIR ${PELMO_SSL_SYSROOT}/usr/lib/mipsel-linux-gnu)
else()
  find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
  set(PELMO_SSL_LIBDIR "")
endif()

# The openssl command-line tool as the box runs it, for the cipher engine's
# tests and benchmark: the box's own mipsel build under qemu, or the host's.
# PELMO_OPENSSL_TOOL_LIBS is the library folder the mipsel tool also needs
# on LD_LIBRARY_PATH.
if(CMAKE_CROSSCOMPILING)
  set(PELMO_OPENSSL_TOOL ${CMAKE_CROSSCOMPILING_EMULATOR}
    -E OPENSSL_MODULES=${PELMO_SSL_LIBDIR}/ossl-modules
    ${PELMO_SSL_SYSROOT}/usr/bin/openssl)
  set(PELMO_OPENSSL_TOOL_LIBS ${PELMO_SSL_LIBDIR})
else()
  find_program(OPENSSL_TOOL openssl REQUIRED)
  set(PELMO_OPENSSL_TOOL ${OPENSSL_TOOL})
  set(PELMO_OPENSSL_TOOL_LIBS "")
endif()

# The CPU emulator for running the box's MIPS code against models, when
# the machine has it: the box build's own is unpacked beside its OpenSSL.
if(CMAKE_CROSSCOMPILING)
  find_path(UNICORN_INCLUDE_DIR unicorn/unicorn.h PATHS ${PELMO_SSL_SYSROOT}/usr/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(UNICORN_LIBRARY unicorn PATHS ${PELMO_SSL_LIBDIR} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
  find_path(UNICORN_INCLUDE_DIR unicorn/unicorn.h)
  find_library(UNICORN_LIBRARY unicorn)
endif()
if(UNICORN_INCLUDE_DIR AND UNICORN_LIBRARY)
  set(PELMO_HAVE_UNICORN TRUE)
else()
  set(PELMO_HAVE_UNICORN FALSE)
endif()

# pelmo_add_gtest(name SOURCES... [LIBS ...]): one GoogleTest program whose
# cases CTest discovers (through the emulator when cross compiling).
function(pelmo_add_gtest name)
  if(NOT PELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEFS;PROPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${A_DEFS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${A_PROPS} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()

# The box's programs keep their assertions in every build type: they guard
# invariants whose breach must end the process, not go on unnoticed.
foreach(lang C CXX)
  foreach(type RELWITHDEBINFO RELEASE MINSIZEREL)
    string(REPLACE "-DNDEBUG" "" CMAKE_${lang}_FLAGS_${type} "${CMAKE_${lang}_FLAGS_${type}}")
  endforeach()
endforeach()

include(Locations)
include(FirmwareKey)
include(KernelC)
include(Components)
