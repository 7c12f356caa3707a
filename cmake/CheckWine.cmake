# cmake -DLOADER=<wine loader> -DMACHINE=<i686|x86_64> -P CheckWine.cmake
#
# Fails, saying what to run, unless wine's loader for MACHINE's programs
# starts on this machine. The 32-bit loader is itself a 32-bit Linux
# program, which these kernels run only through qemu's user-mode emulator,
# as .ci/setup-qemu sets it up (its header says what that changes, and
# when it is needed again).

if(MACHINE STREQUAL "i686")
    set(remedy "run .ci/setup-wine32 as root (its header says what it changes; .ci/setup-qemu's says when it is needed again)")
else()
    set(remedy "install wine64 (apt-get install wine64)")
endif()

if(NOT EXISTS "${LOADER}")
    message(FATAL_ERROR "wine for ${MACHINE} programs is not installed (no ${LOADER}): ${remedy}")
endif()
execute_process(COMMAND "${LOADER}" --version
    RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE errors
    OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "wine for ${MACHINE} programs does not start (${status}: ${errors}): ${remedy}")
endif()
message(STATUS "${MACHINE}: ${version}")
