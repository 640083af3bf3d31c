# Builds the Debian package from the build tree into SCRATCH/folivane.deb and unpacks it with
# dpkg -x into SCRATCH/root, for the package.* tests that look at it (the fixture folivane_deb).
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DCPACK=... -DVERSION=... -P package_build.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/root")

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
file(RENAME "${deb}" "${SCRATCH}/folivane.deb")
# cpack's staging tree is the package's content before it was packed: not what the tests look at.
file(REMOVE_RECURSE "${SCRATCH}/package")
run(dpkg -x "${SCRATCH}/folivane.deb" "${SCRATCH}/root")
