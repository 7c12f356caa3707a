# cmake -DCLANG_TIDY=<program> -DBUILD_DIR=<dir> -DSOURCES=<list> -P RunClangTidy.cmake
#
# Runs clang-tidy over the sources and prints its findings alone: clang's
# count of the warnings it generated, mostly in system headers and never
# shown, looks like a finding and is left out. Fails if clang-tidy does.
execute_process(COMMAND ${CLANG_TIDY} -p ${BUILD_DIR} --quiet ${SOURCES}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
string(REGEX REPLACE "[0-9]+ warnings? (and [0-9]+ errors? )?generated\\.\n" "" errors "${errors}")
if(NOT output STREQUAL "" OR NOT errors STREQUAL "")
    message("${output}${errors}")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-tidy found the above")
endif()
