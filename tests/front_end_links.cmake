# The front ends read no PDF in their own process, so they must not load the PDF engine or the
# clean-up's Unicode data: neither may be among the shared libraries a program needs.
#   cmake -DREADELF=... -DPROGRAMS="a;b" -P front_end_links.cmake
foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "readelf could not read ${program}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]\n]*)\\]" needed "${dynamic}")
    if(NOT needed)
        message(FATAL_ERROR "${program} names no shared library at all: not what readelf should show")
    endif()
    foreach(entry IN LISTS needed)
        if(entry MATCHES "\\[(libpoppler[^]]*|libutf8proc[^]]*)\\]")
            message(FATAL_ERROR "${program} needs ${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
