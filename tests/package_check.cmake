# The Debian package that package_build.cmake built and unpacked into a scratch root: its
# dependencies, the files it installs and where, and a PDF converted with the folivane-convert
# found there, which must find its workers inside that root too (relative to itself), not in the
# build tree. Its manual pages, copyright and changelog are where Debian keeps them, and
# bash-completion finds its completion there.
#   cmake -DSCRATCH=... -DFIXTURES=... -DVERSION=... -P package_check.cmake
set(deb "${SCRATCH}/folivane.deb")
set(root "${SCRATCH}/root")
file(REMOVE_RECURSE "${SCRATCH}/out")
file(MAKE_DIRECTORY "${SCRATCH}/out")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

# The libraries the programs link are computed into the dependencies.
run(dpkg-deb --field "${deb}" Depends)
foreach(needed IN ITEMS libpoppler-cpp libqt6widgets6 libqt6svg6 qt6-qpa-plugins poppler-data tesseract-ocr-eng)
    if(NOT out MATCHES "${needed}")
        message(FATAL_ERROR "Depends lacks ${needed}: ${out}")
    endif()
endforeach()

file(GLOB metainfo RELATIVE "${root}" "${root}/usr/share/metainfo/*.metainfo.xml")
list(LENGTH metainfo count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "not one AppStream metainfo file in usr/share/metainfo: ${metainfo}")
endif()
foreach(path IN ITEMS usr/bin/folivane usr/bin/folivane-convert
                      usr/libexec/folivane/folivane-extract
                      usr/libexec/folivane/folivane-extract-engine
                      usr/share/man/man1/folivane-convert.1.gz
                      usr/share/man/man1/folivane.1.gz
                      usr/share/doc/folivane/copyright
                      usr/share/doc/folivane/changelog.gz
                      usr/share/doc/folivane/examples/folivane-array.sbatch
                      usr/share/bash-completion/completions/folivane-convert
                      usr/share/lintian/overrides/folivane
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

# The changelog's newest entry is this version; the copyright is in Debian's machine-readable
# format.
run(zcat "${root}/usr/share/doc/folivane/changelog.gz")
if(NOT out MATCHES "^folivane \\(${VERSION}\\) ")
    string(REGEX MATCH "^[^\n]*" first "${out}")
    message(FATAL_ERROR "the changelog's newest entry is not ${VERSION}: ${first}")
endif()
file(STRINGS "${root}/usr/share/doc/folivane/copyright" format LIMIT_COUNT 1)
if(NOT format STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    message(FATAL_ERROR "the copyright file is not in Debian's machine-readable format: ${format}")
endif()

# bash-completion loads the completion from where the package puts it (its data folders as the
# system's would be, with nothing of the user's).
set(ENV{XDG_DATA_DIRS} "${root}/usr/share")
set(ENV{BASH_COMPLETION_USER_DIR} "${SCRATCH}/no-user-completions")
# With extdebug, declare -F names the file a function comes from: the package's, not one
# installed on this system.
run(bash -c ". /usr/share/bash-completion/bash_completion && __load_completion folivane-convert && complete -p folivane-convert && shopt -s extdebug && declare -F _folivane_convert")
set(completion "${root}/usr/share/bash-completion/completions/folivane-convert")
if(NOT out MATCHES "^complete -F _folivane_convert folivane-convert\n_folivane_convert [0-9]+ ([^\n]*)\n$"
   OR NOT CMAKE_MATCH_1 STREQUAL completion)
    message(FATAL_ERROR "bash-completion does not load the package's completion:\n${out}")
endif()
file(REMOVE_RECURSE "${SCRATCH}/out")
