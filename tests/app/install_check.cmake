# Installs the build into a scratch prefix and checks that the programs, the manual page, the
# desktop entry and its icon land where they are looked for, and that the entry names an installed icon.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(expected
    bin/folivane
    bin/folivane-convert
    share/man/man1/folivane-convert.1.gz
    share/applications/folivane.desktop
    share/icons/hicolor/scalable/apps/folivane.svg)
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/folivane.desktop" icon REGEX "^Icon=")
file(STRINGS "${PREFIX}/share/applications/folivane.desktop" exec REGEX "^Exec=")
if(NOT icon STREQUAL "Icon=folivane" OR NOT exec STREQUAL "Exec=folivane")
    message(FATAL_ERROR "the desktop entry does not start folivane with its icon: ${exec} ${icon}")
endif()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/folivane.svg" svg)
if(NOT svg MATCHES "^<svg ")
    message(FATAL_ERROR "the icon is not an SVG image")
endif()
file(REMOVE_RECURSE "${PREFIX}")
