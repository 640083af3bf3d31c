# Builds the Debian package from the build tree, unpacks it into a scratch root with dpkg -x and
# converts a PDF with the folivane-convert found there, which must find its workers inside that
# root too (relative to itself), not in the build tree.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DCPACK=... -DFIXTURES=... -DVERSION=... -P package_check.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/root" "${SCRATCH}/out")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CPACK} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}/package")
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
set(deb "${SCRATCH}/package/folivane_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
    file(GLOB made "${SCRATCH}/package/*.deb")
    message(FATAL_ERROR "no ${deb}; made: ${made}")
endif()

# The libraries the programs link are computed into the dependencies.
run(dpkg-deb --field "${deb}" Depends)
foreach(needed IN ITEMS libpoppler-cpp libqt6widgets6 libqt6svg6 qt6-qpa-plugins poppler-data tesseract-ocr-eng)
    if(NOT out MATCHES "${needed}")
        message(FATAL_ERROR "Depends lacks ${needed}: ${out}")
    endif()
endforeach()

run(dpkg -x "${deb}" "${SCRATCH}/root")
set(root "${SCRATCH}/root")
foreach(path IN ITEMS usr/bin/folivane usr/bin/folivane-convert
                      usr/libexec/folivane/folivane-extract
                      usr/libexec/folivane/folivane-extract-engine
                      usr/share/man/man1/folivane-convert.1.gz
                      usr/share/applications/folivane.desktop
                      usr/share/icons/hicolor/scalable/apps/folivane.svg)
    if(NOT EXISTS "${root}/${path}")
        message(FATAL_ERROR "not in the package: ${path}")
    endif()
endforeach()
foreach(path IN ITEMS usr/bin/folivane-extract usr/bin/folivane-extract-engine)
    if(EXISTS "${root}/${path}")
        message(FATAL_ERROR "a worker is installed among the user's programs: ${path}")
    endif()
endforeach()

run("${root}/usr/bin/folivane-convert" -o "${SCRATCH}/out" "${FIXTURES}/hello.pdf")
file(READ "${SCRATCH}/out/hello.txt" text)
if(NOT text STREQUAL "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n")
    message(FATAL_ERROR "the installed folivane-convert wrote: ${text}")
endif()
run(zcat "${root}/usr/share/man/man1/folivane-convert.1.gz")
if(NOT out MATCHES "password(\\\\)?-file" OR NOT out MATCHES "ocr(\\\\)?-lang")
    message(FATAL_ERROR "the manual page does not cover the options")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
