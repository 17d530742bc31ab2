# Places that one folder's build fills and other folders use, fixed here
# before any folder is read, so that no folder depends on another having
# been added first.

# The box launcher and the box's boot-environment tool (host scripts).
set(BOXRUN ${PROJECT_SOURCE_DIR}/platform/box/boxrun)
set(BVARTOOL ${PROJECT_SOURCE_DIR}/platform/bvartool/setbvar2_mipsel)

# The stand-in cipher service. The engine dlopen()s it by its plain name
# "libsecsvc.so", so each variant lives in its own folder and a test picks
# one through LD_LIBRARY_PATH.
set(SECSVC_DIR ${PROJECT_BINARY_DIR}/platform/secsvc/full)
set(SECSVC_NO_RC4_DECRYPT_DIR ${PROJECT_BINARY_DIR}/platform/secsvc/no-rc4-decrypt)

# Host programs of the emulated MIPS core in the mipsel tree.
set(MIPSEMU_HOST_DIR ${PROJECT_BINARY_DIR}/platform/mipsemu/host)

# The clock-switch and standby program: its sources and image tool, where
# its flat image is built, and its hardware layer for the build machine.
set(BINOUT_DIR ${PROJECT_SOURCE_DIR}/drivers/clkpower/standby)
set(BINOUT_IMAGE_TOOL ${BINOUT_DIR}/image_tool.py)
set(BINOUT_IMAGE_DIR ${PROJECT_BINARY_DIR}/drivers/clkpower/standby/image)
set(BINOUT_NATIVE_DIR ${PROJECT_SOURCE_DIR}/platform/standby)
