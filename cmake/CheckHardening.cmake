# cmake -DPROGRAM=<elf> -DCOMPILE_COMMANDS=<compile_commands.json>
#       -DSOURCE_DIR=<project> -DREADELF=<readelf> -P CheckHardening.cmake
#
# Fails unless the optimised program was built with every flag that
# Hardening.cmake (which says what each is for) asks for, as read from the
# ELF file itself and from the flags each of the program's own sources was
# compiled with. Hardening.cmake leaves out a flag that the compiler or
# linker does not take; this check then fails.

cmake_minimum_required(VERSION 3.25)

set(failures)

execute_process(COMMAND ${READELF} --file-header --program-headers --dynamic --notes --wide ${PROGRAM}
    OUTPUT_VARIABLE elf RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
endif()

if(NOT elf MATCHES "Type: +DYN" OR NOT elf MATCHES "FLAGS_1\\)[^\n]*PIE")
    list(APPEND failures "not a position-independent executable")
endif()
if(NOT elf MATCHES "\n +GNU_RELRO ")
    list(APPEND failures "no GNU_RELRO segment")
endif()
if(NOT elf MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT elf MATCHES "FLAGS_1\\)[^\n]*NOW")
    list(APPEND failures "no immediate binding (BIND_NOW)")
endif()
if(elf MATCHES "\\(TEXTREL\\)")
    list(APPEND failures "relocations in the code (TEXTREL)")
endif()
# GNU_STACK's flags are read and write without execute. The alignment after
# them is printed as 0 by GNU readelf and 0x0 by LLVM's, and says nothing
# here.
if(NOT elf MATCHES "\n +GNU_STACK( +0x[0-9a-fA-F]+)+ +RW +(0x)?[0-9a-fA-F]+\n")
    list(APPEND failures "no non-executable stack")
endif()

set(required_flags
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -D_GLIBCXX_ASSERTIONS
    -fstack-protector-strong -fstack-clash-protection -fPIE)
# On x86 the program's own code is compiled for control-flow protection. The
# processor enforces it only if the program is marked for it (IBT, SHSTK),
# and the linker marks it only if every object linked in is: Debian 12's
# start-up objects and libc.a are not, so the program is not, and the check
# says which it is, as read from the file.
set(control_flow "")
if(elf MATCHES "Machine: +Advanced Micro Devices X86-64|Machine: +Intel 80386")
    list(APPEND required_flags -fcf-protection=full)
    if(elf MATCHES "x86 feature: [^\n]*IBT" AND elf MATCHES "x86 feature: [^\n]*SHSTK")
        set(control_flow "; marked for control-flow protection (IBT, SHSTK)")
    else()
        set(control_flow "; not marked for control-flow protection (IBT, SHSTK), since objects linked in are not")
    endif()
endif()

file(READ ${COMPILE_COMMANDS} database)
string(JSON entries LENGTH "${database}")
math(EXPR last "${entries} - 1")
set(checked 0)
foreach(index RANGE ${last})
    string(JSON file GET "${database}" ${index} file)
    if(NOT file MATCHES "^${SOURCE_DIR}/src/")
        continue()
    endif()
    string(JSON command GET "${database}" ${index} command)
    separate_arguments(words UNIX_COMMAND "${command}")
    foreach(flag IN LISTS required_flags)
        if(NOT flag IN_LIST words)
            list(APPEND failures "${file} compiled without ${flag}")
        endif()
    endforeach()
    math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
    list(APPEND failures "no source of the program in ${COMPILE_COMMANDS}")
endif()

if(failures)
    list(JOIN failures "\n  " report)
    message(FATAL_ERROR "${PROGRAM} is not hardened:\n  ${report}")
endif()
list(JOIN required_flags " " flags)
message(STATUS "${PROGRAM}: PIE, full RELRO, immediate binding, non-executable stack; "
    "${checked} sources compiled with ${flags}${control_flow}")
