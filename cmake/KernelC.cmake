# Kernel C: the box's modules, the kernel stand-in's own C and the standby
# program are compiled in every build with the dialect and warnings of the
# box's 2.6.32 Kbuild (its top Makefile and arch/mips/Makefile), warnings
# as errors, so that what builds here builds in the box's kernel tree.
#
#   pelmo_kernel_c(<target>)      gives a target's C sources those flags
#   pelmo_add_kernel_module(...)  a loadable module (see below); it calls
#                                 pelmo_kernel_c itself
#
# The flags themselves are listed in cmake/kbuild-cflags.txt, which the
# standby program's image tool reads too. PELMO_KBUILD_MIPS_IMAGE_CFLAGS
# holds the arch flags that only code built as a real kernel image takes;
# see the note below.
include(CheckCCompilerFlag)

# The list's flags that the compiler knows (Kbuild's cc-option).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/kbuild-cflags.txt PELMO_KBUILD_LIST REGEX "^-")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kbuild-cflags.txt)
set(PELMO_KBUILD_CFLAGS "")
foreach(flag IN LISTS PELMO_KBUILD_LIST)
  string(MAKE_C_IDENTIFIER "PELMO_CC_HAS${flag}" has_flag)
  check_c_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    list(APPEND PELMO_KBUILD_CFLAGS ${flag})
  endif()
endforeach()

# CONFIG_FRAME_WARN: 1024 bytes on the 32-bit box, the kernel's 2048 for a
# 64-bit build machine. Instrumented builds pad every frame with red zones,
# so they leave it out (as later kernels do under their address sanitizer).
if(NOT PELMO_SANITIZE AND NOT PELMO_FUZZ)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND PELMO_KBUILD_CFLAGS -Wframe-larger-than=1024)
  else()
    list(APPEND PELMO_KBUILD_CFLAGS -Wframe-larger-than=2048)
  endif()
endif()

# Kernel code sees the kernel's headers and the compiler's own (stddef.h,
# stdarg.h), never the C library's (NOSTDINC_FLAGS).
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE PELMO_CC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
list(APPEND PELMO_KBUILD_CFLAGS -nostdinc -isystem ${PELMO_CC_INCLUDE})

# The CPU flags of arch/mips/Makefile for a MIPS32r2 core, where they apply
# to the shared objects the stand-in loads as well.
if(PELMO_TARGET_ARCH STREQUAL mipsel)
  list(APPEND PELMO_KBUILD_CFLAGS -march=mips32r2 -Wa,-mips32r2 -Wa,--trap -mno-check-zero-division -ffunction-sections)
endif()

list(APPEND PELMO_KBUILD_CFLAGS -Werror)

# arch/mips/Makefile's flags that only a kernel image can take, kept out of
# every build of code that runs as a shared object in a test process:
#   -mno-abicalls -fno-pic  the stand-in loads modules as position-
#                           independent shared objects, which need both
#   -G 0                    no small-data section; shared objects have none
#                           to begin with
#   -msoft-float            the process around a module is hard-float, and
#                           the linker refuses to mix the two float ABIs
#   -mlong-calls            (modules in the box's tree only) calls into the
#                           kernel go through the shared object's GOT here
#   -pipe                   no effect on the output
# The standby program's flat image takes the first four (its image tool).
set(PELMO_KBUILD_MIPS_IMAGE_CFLAGS -G 0 -mno-abicalls -fno-pic -msoft-float)

function(pelmo_kernel_c target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C>:${PELMO_KBUILD_CFLAGS}>)
  target_compile_definitions(${target} PRIVATE __KERNEL__)
endfunction()

# The module post-processor's alias step (platform/kernel/scripts/modpost.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PELMO_MODPOST ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/platform/kernel/scripts/modpost.py)

# pelmo_add_kernel_module(name SOURCES ... [LIBS ...] [INCLUDES ...]): a
# loadable module, name.ko.so (a shared object whose init and exit the
# stand-in's loader calls), with the name.mod.c that the module
# post-processor would generate and the name.alias.c that it writes from
# the device tables of the module's objects (MODULE_DEVICE_TABLE). The
# folder's Kbuild file lists the same sources as objects
# (scripts/check-kbuild.sh keeps the two in step).
function(pelmo_add_kernel_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(modc ${CMAKE_CURRENT_BINARY_DIR}/${name}.mod.c)
  file(WRITE ${modc}.in
"#include <linux/module.h>\n\
extern int init_module(void);\n\
extern void cleanup_module(void) __attribute__((weak));\n\
struct module __this_module = {\n\
\t.name = \"${name}\",\n\
\t.init = init_module,\n\
\t.exit = cleanup_module,\n\
};\n")
  configure_file(${modc}.in ${modc} COPYONLY)
  set(aliasc ${CMAKE_CURRENT_BINARY_DIR}/${name}.alias.c)
  add_library(${name}_objs OBJECT ${A_SOURCES})
  add_custom_command(OUTPUT ${aliasc}
    COMMAND ${PELMO_MODPOST} ${aliasc} $<TARGET_OBJECTS:${name}_objs>
    DEPENDS ${PELMO_MODPOST} $<TARGET_OBJECTS:${name}_objs>
    COMMAND_EXPAND_LISTS VERBATIM)
  add_library(${name} MODULE $<TARGET_OBJECTS:${name}_objs> ${modc} ${aliasc})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".ko.so")
  foreach(t ${name} ${name}_objs)
    target_include_directories(${t} BEFORE PRIVATE ${A_INCLUDES})
    pelmo_kernel_c(${t})
    target_compile_definitions(${t} PRIVATE MODULE KBUILD_MODNAME="${name}")
    target_link_libraries(${t} PRIVATE pelmo_kernel_headers pelmo_kernel ${A_LIBS})
  endforeach()
  # A module binds to its own symbols first: its init_module and
  # cleanup_module must not resolve to the C library's calls of that name.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
endfunction()
