# cmake -DPROGRAM=<file.exe> -DMACHINE=<i686|x86_64> -DVERSION=<x.y.z> -P CheckWindowsConsoleProgram.cmake
#
# Fails unless PROGRAM is a Windows PE console program for MACHINE that
# carries a version resource for VERSION, which Windows shows in the file's
# properties.

# Reads the little-endian number of SIZE bytes at OFFSET.
function(read_number offset size result)
    file(READ "${PROGRAM}" bytes OFFSET ${offset} LIMIT ${size} HEX)
    set(value 0)
    math(EXPR last "${size} - 1")
    foreach(index RANGE ${last})
        math(EXPR position "(${last} - ${index}) * 2")
        string(SUBSTRING "${bytes}" ${position} 2 byte)
        math(EXPR value "${value} * 256 + 0x${byte}")
    endforeach()
    set(${result} ${value} PARENT_SCOPE)
endfunction()

set(machines_i686 332)    # IMAGE_FILE_MACHINE_I386
set(machines_x86_64 34404) # IMAGE_FILE_MACHINE_AMD64
set(console_subsystem 3)  # IMAGE_SUBSYSTEM_WINDOWS_CUI

if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "${PROGRAM} does not exist")
endif()
file(READ "${PROGRAM}" dos_magic LIMIT 2 HEX)
read_number(60 4 pe_header) # e_lfanew
file(READ "${PROGRAM}" pe_magic OFFSET ${pe_header} LIMIT 4 HEX)
if(NOT dos_magic STREQUAL "4d5a" OR NOT pe_magic STREQUAL "50450000")
    message(FATAL_ERROR "${PROGRAM} is not a Windows PE program")
endif()
math(EXPR machine_offset "${pe_header} + 4")
read_number(${machine_offset} 2 machine)
# The subsystem lies at the same place in 32- and 64-bit optional headers.
math(EXPR subsystem_offset "${pe_header} + 24 + 68")
read_number(${subsystem_offset} 2 subsystem)

if(NOT machine EQUAL machines_${MACHINE})
    message(FATAL_ERROR "${PROGRAM} is for machine ${machine}, not ${MACHINE}")
endif()
if(NOT subsystem EQUAL console_subsystem)
    message(FATAL_ERROR "${PROGRAM} is for subsystem ${subsystem}, not the console")
endif()

# The resource's fixed part begins with its signature, 0xFEEF04BD, then the
# structure's version, then the file version as major.minor and patch.0.
file(READ "${PROGRAM}" contents HEX)
string(FIND "${contents}" "bd04effe00000100" fixed_info)
if(fixed_info EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} has no version resource")
endif()
math(EXPR fixed_info "${fixed_info} / 2")
math(EXPR file_version_offset "${fixed_info} + 8")
read_number(${file_version_offset} 4 most_significant)
math(EXPR least_significant_offset "${file_version_offset} + 4")
read_number(${least_significant_offset} 4 least_significant)
math(EXPR major "${most_significant} >> 16")
math(EXPR minor "${most_significant} & 0xffff")
math(EXPR patch "${least_significant} >> 16")
if(NOT "${major}.${minor}.${patch}" STREQUAL VERSION)
    message(FATAL_ERROR "${PROGRAM} has version ${major}.${minor}.${patch} in its resource, not ${VERSION}")
endif()
# And the strings shown: the product's name and version, in UTF-16.
foreach(text "ProductName" "elementi" "ProductVersion" "${VERSION}")
    string(HEX "${text}" text_hex)
    string(REGEX REPLACE "(..)" "\\100" utf16 "${text_hex}")
    string(FIND "${contents}" "${utf16}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${PROGRAM}'s version resource does not say \"${text}\"")
    endif()
endforeach()
message(STATUS "${PROGRAM}: Windows ${MACHINE} console program, version ${VERSION}")
