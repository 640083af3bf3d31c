# Toolchain of the Windows dependency builds (scripts/windows-deps): MinGW-w64 GCC, POSIX-threads
# variant (its libstdc++ has std::thread), finding headers, libraries and CMake packages only in
# the dependency prefix and in MinGW's own tree, and build-machine programs (nasm, Qt's host
# tools) on the build machine. The prefix comes from the environment so that CMake's try_compile
# projects, which reload this file, see it too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_folivane_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${_folivane_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${_folivane_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${_folivane_triple}-windres REQUIRED)
find_program(CMAKE_AR ${_folivane_triple}-ar REQUIRED)
find_program(CMAKE_RANLIB ${_folivane_triple}-ranlib REQUIRED)

if(NOT DEFINED ENV{FOLIVANE_WINDOWS_PREFIX})
    message(FATAL_ERROR "FOLIVANE_WINDOWS_PREFIX is not set: run scripts/windows-deps")
endif()
set(_folivane_prefix "$ENV{FOLIVANE_WINDOWS_PREFIX}")

set(CMAKE_FIND_ROOT_PATH "${_folivane_prefix}" /usr/${_folivane_triple})
set(CMAKE_PREFIX_PATH "${_folivane_prefix}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(PKG_CONFIG_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/pkg-config" CACHE FILEPATH "pkg-config limited to the prefix")

# GCC cannot align the stack to 32 bytes on Win64 (GCC bug 54412), yet it spills AVX values to
# the stack with aligned moves (vmovaps, vmovdqa), which fault on a 16-byte-aligned slot: every
# library with run-time-dispatched AVX code (Tesseract's dot products and matrix code, Qt's
# draw helpers) could crash on a CPU that has AVX. The assembler option (binutils 2.38) encodes
# every aligned vector move as an unaligned one, which is as fast on aligned data; it covers
# compiler-generated code, and none of these libraries has hand-written AVX in GAS syntax
# (libjpeg-turbo's SIMD is NASM, which aligns its own stack).
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
