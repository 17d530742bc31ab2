# The DSA public key that authenticates firmware files is a setting of the
# build: FW_DSA_PUBLIC_KEY names its PEM file. TEST-KEY generates a test key
# pair in the build tree (its private half signs the test firmware files);
# a box build must name the real key explicitly.
set(FW_DSA_PUBLIC_KEY "" CACHE STRING
  "PEM file of the DSA public key that authenticates firmware files, or TEST-KEY for a generated test key")

if(FW_DSA_PUBLIC_KEY STREQUAL "")
  message(FATAL_ERROR
    "FW_DSA_PUBLIC_KEY is not set. Name the PEM file of the firmware signing key's public half "
    "(-DFW_DSA_PUBLIC_KEY=/path/to/key.pub.pem), or TEST-KEY for a build whose firmware files are "
    "signed by a generated test key (never for a box that ships).")
endif()

find_program(OPENSSL_TOOL openssl REQUIRED)

if(FW_DSA_PUBLIC_KEY STREQUAL "TEST-KEY")
  set(_key_dir ${CMAKE_BINARY_DIR}/test-key)
  set(FW_TEST_PRIVATE_KEY ${_key_dir}/fw_test_dsa.pem)
  set(_public_pem ${_key_dir}/fw_test_dsa.pub.pem)
  if(NOT EXISTS ${_public_pem})
    file(MAKE_DIRECTORY ${_key_dir})
    execute_process(
      COMMAND ${OPENSSL_TOOL} genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048
              -pkeyopt dsa_paramgen_q_bits:160 -out ${_key_dir}/params.pem
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${OPENSSL_TOOL} genpkey -paramfile ${_key_dir}/params.pem -out ${FW_TEST_PRIVATE_KEY}
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${OPENSSL_TOOL} pkey -in ${FW_TEST_PRIVATE_KEY} -pubout -out ${_public_pem}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  message(STATUS "Firmware signing key: generated test key ${_public_pem}")
else()
  set(FW_TEST_PRIVATE_KEY "")
  get_filename_component(_public_pem ${FW_DSA_PUBLIC_KEY} ABSOLUTE)
  if(NOT EXISTS ${_public_pem})
    message(FATAL_ERROR "FW_DSA_PUBLIC_KEY: no file ${_public_pem}")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_public_pem})

# fw_dsa_key_source(<output .cpp>): the key's p, q, g and y as byte arrays.
function(fw_dsa_key_source out)
  execute_process(COMMAND ${OPENSSL_TOOL} pkey -pubin -in ${_public_pem} -text -noout
    OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "[ \t\r]" "" text "${text}")
  set(body "")
  foreach(part pub P Q G)
    string(REGEX MATCH "\n${part}:\n([0-9a-f:\n]+)" _ "${text}")
    if(NOT CMAKE_MATCH_1)
      message(FATAL_ERROR "FW_DSA_PUBLIC_KEY: ${_public_pem} is not a DSA public key (no ${part})")
    endif()
    string(REGEX REPLACE "[:\n]" "" hex "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(TOLOWER ${part} name)
    string(APPEND body "const unsigned char key_${name}[] = {${bytes}};\n")
  endforeach()
  file(WRITE ${out}.tmp
"// Generated from ${_public_pem}: the public key that authenticates firmware files.
#include \"dsa_sign.hpp\"
namespace {
${body}}
extern \"C\" const fw_dsa_key fw_dsa_public_key = {
    {key_p, sizeof key_p}, {key_q, sizeof key_q}, {key_g, sizeof key_g}, {key_pub, sizeof key_pub}};
")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
endfunction()
