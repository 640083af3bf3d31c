# Toolchain of the program's own Windows build (preset "windows"): the one the Windows libraries
# were built with (scripts/windows-deps), with their prefix kept in the cache, so that a build
# that configures itself again later (after an edit to a CMakeLists.txt) still finds them without
# the environment variable that named them the first time.
if(DEFINED ENV{FOLIVANE_WINDOWS_PREFIX} AND NOT "$ENV{FOLIVANE_WINDOWS_PREFIX}" STREQUAL "")
    set(FOLIVANE_WINDOWS_PREFIX "$ENV{FOLIVANE_WINDOWS_PREFIX}" CACHE PATH
        "The Windows libraries: the output of scripts/windows-deps --print-prefix")
elseif(NOT FOLIVANE_WINDOWS_PREFIX)
    message(FATAL_ERROR "Set FOLIVANE_WINDOWS_PREFIX to the output of "
                        "'scripts/windows-deps --print-prefix' (after scripts/windows-deps)")
endif()
# CMake's test compilations read this file in a fresh process: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FOLIVANE_WINDOWS_PREFIX)
set(ENV{FOLIVANE_WINDOWS_PREFIX} "${FOLIVANE_WINDOWS_PREFIX}")
include(${CMAKE_CURRENT_LIST_DIR}/windows-deps/toolchain.cmake)
# The prefix is to this build what /usr is to the Linux one: headers named by their library's
# folder (<poppler/cpp/...>, <tesseract/...>) are found below its include folder.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${FOLIVANE_WINDOWS_PREFIX}/include")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${FOLIVANE_WINDOWS_PREFIX}/include")
