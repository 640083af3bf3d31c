# The Windows program's icons, drawn from the same SVG as on Linux when the program is built (no
# image is kept in the repository): rsvg-convert draws it at the sizes Windows asks for, and
# make_ico.py packs them into an .ico, which a resource script links into the .exe (Explorer, the
# taskbar, the installer's shortcuts). The window itself takes the 256-pixel drawing from its
# resources, as Qt for Windows has no SVG plugin here.
find_program(FOLIVANE_RSVG_CONVERT rsvg-convert REQUIRED DOC "librsvg2-bin")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Sets FOLIVANE_ICON_RC (a resource script to add to an executable's sources) and
# FOLIVANE_ICON_PNG (the largest drawing).
function(folivane_windows_icon svg)
    set(sizes 16 24 32 48 64 256)
    set(pngs)
    foreach(size IN LISTS sizes)
        set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${FOLIVANE_RSVG_CONVERT} --width ${size} --height ${size}
                    --output ${png} ${svg}
            DEPENDS ${svg} VERBATIM)
        list(APPEND pngs ${png})
    endforeach()
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/folivane.ico)
    add_custom_command(OUTPUT ${ico}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py ${ico} ${pngs}
        DEPENDS ${pngs} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py VERBATIM)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/folivane-icon.rc)
    file(WRITE ${rc} "1 ICON \"${ico}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
    set(FOLIVANE_ICON_RC ${rc} PARENT_SCOPE)
    set(FOLIVANE_ICON_PNG ${CMAKE_CURRENT_BINARY_DIR}/icon-256.png PARENT_SCOPE)
endfunction()
