# Hardening of the program's own code, as the OpenSSF Compiler Options
# Hardening Guide recommends for GCC and Clang on ELF systems, each flag with
# what it is for; the stack, control-flow and -z ones only where the
# compiler and linker accept them. CheckHardening.cmake (the
# check-hardening target) reads them back. In the musl program,
# fortification and _GLIBCXX_ASSERTIONS do nothing. Windows programs get
# none of this, and keep the MinGW-w64 linker's defaults; macOS programs
# get the compiler's flags.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

function(elementi_harden target)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR WIN32)
        return()
    endif()

    # Loaded at a random address: a position-independent executable. A
    # library's code goes into the program alone, and is compiled as the
    # program's own is (-fPIE, where CMake would make a library's -fPIC).
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        target_compile_options(${target} PRIVATE -fPIE)
    endif()

    # The C library's checks of buffer sizes it can work out, and the C++
    # library's checks of indexes and preconditions. Fortification needs an
    # optimised build, and any level the environment set is replaced.
    target_compile_options(${target} PRIVATE
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
    target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)

    # Stack protection, stack-clash protection, and on x86 control-flow
    # protection.
    set(compile_flags -fstack-protector-strong -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
        list(APPEND compile_flags -fcf-protection=full)
    endif()
    # Clang takes some flags it cannot honour for a target (stack-clash
    # protection for macOS) with only a warning: a flag counts as accepted
    # only without one.
    set(CMAKE_REQUIRED_FLAGS -Werror)
    foreach(flag IN LISTS compile_flags)
        string(MAKE_C_IDENTIFIER "ELEMENTI_COMPILER_HAS${flag}" result)
        check_cxx_compiler_flag(${flag} ${result})
        if(${result})
            target_compile_options(${target} PRIVATE ${flag})
        endif()
    endforeach()
    unset(CMAKE_REQUIRED_FLAGS)

    # The rest is for the program itself, on ELF systems. Mach-O programs
    # are position-independent and their stacks not executable by default,
    # and their linker has no -z options.
    if(APPLE OR NOT type STREQUAL "EXECUTABLE")
        return()
    endif()

    # Relocations read-only once done, all of them done at start, and a
    # stack that cannot run code.
    foreach(flag relro now noexecstack)
        string(MAKE_C_IDENTIFIER "ELEMENTI_LINKER_HAS_z_${flag}" result)
        check_linker_flag(CXX LINKER:-z,${flag} ${result})
        if(${result})
            target_link_options(${target} PRIVATE LINKER:-z,${flag})
        endif()
    endforeach()

    # Checks an optimised build of the target, as CI does.
    find_program(READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
    add_custom_target(check-hardening
        COMMAND ${CMAKE_COMMAND}
            -DPROGRAM=$<TARGET_FILE:${target}>
            -DCOMPILE_COMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DREADELF=${READELF}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckHardening.cmake
        DEPENDS ${target}
        VERBATIM)
endfunction()
