# How the program is linked with its runtimes, on Linux with GCC or Clang.
#
# Most of the start-up of a dynamically linked C++ program goes to loading
# and relocating its shared libraries, which costs far more than the
# program's own work. Linked whole into a static PIE (address randomisation
# kept), with only the parts it uses, a run takes fewer instructions than
# the same work done with C stdio (bench/cost.sh). The program uses no
# locale, name service or iconv, the usual reasons against a static C
# library.
option(ELEMENTI_STATIC_RUNTIME "Link the C++ and C runtimes into the program, as a static PIE (GCC and Clang on Linux)" OFF)

# A position-independent executable either way, so that its address is
# randomised at every start.
function(elementi_link_runtime target)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR WIN32)
        return()
    endif()
    if(NOT ELEMENTI_STATIC_RUNTIME)
        target_link_options(${target} PRIVATE -pie)
        return()
    endif()
    # GCC and Clang link a static PIE with -static-pie. A toolchain file may
    # say otherwise: Zig's driver ignores that option, and takes -static
    # -pie.
    if(NOT DEFINED ELEMENTI_STATIC_PIE_OPTIONS)
        set(ELEMENTI_STATIC_PIE_OPTIONS -static-pie)
    endif()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${ELEMENTI_STATIC_PIE_OPTIONS})
    check_cxx_source_compiles("int main() { return 0; }" ELEMENTI_LINKER_LINKS_STATIC_PIE)
    if(NOT ELEMENTI_LINKER_LINKS_STATIC_PIE)
        message(FATAL_ERROR "ELEMENTI_STATIC_RUNTIME needs a toolchain that links static PIEs (${ELEMENTI_STATIC_PIE_OPTIONS})")
    endif()
    target_link_options(${target} PRIVATE ${ELEMENTI_STATIC_PIE_OPTIONS} LINKER:--gc-sections)
    # The program relocates itself at start; packed, its relative
    # relocations take a fraction of the time. Some linkers (binutils 2.40
    # for Arm) take the option and say they ignore it.
    set(CMAKE_REQUIRED_LINK_OPTIONS LINKER:-z,pack-relative-relocs)
    check_cxx_source_compiles("int main() { return 0; }" ELEMENTI_LINKER_PACKS_RELOCATIONS FAIL_REGEX "ignored")
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(ELEMENTI_LINKER_PACKS_RELOCATIONS)
        target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
    endif()
endfunction()
