# Both Windows programs run here under wine, each in a prefix of its own:
# the x86_64 one with wine64, and the i686 one, the home platform's own,
# with 32-bit wine, whose Linux half runs under qemu's user-mode emulator
# (.ci/setup-wine32 sets it up). One wine server (a native program that
# serves both kinds of prefix) runs for each suite. Left to itself, a server
# stops whenever no program runs, which happens between tests; a program
# started just then has to start it again, with the prefix's services,
# racing with the one that stops.
find_program(WINESERVER64 wineserver64 PATHS /usr/lib/wine REQUIRED)
# Debian keeps the loaders out of PATH, behind its wine wrapper.
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(wine_loader_x86_64 ${WINE64})
set(wine_arch_x86_64 win64)
# Found or not, the 32-bit suite is there: it fails at its first step,
# saying what to run, rather than being left out.
set(wine_loader_i686 /usr/lib/wine/wine)
set(wine_arch_i686 win32)

include(ExternalProject)
foreach(machine x86_64 i686)
    set(build_dir ${CMAKE_CURRENT_BINARY_DIR}/windows-${machine})
    set(program ${build_dir}/elementi.exe)
    ExternalProject_Add(elementi_${machine}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${build_dir}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-w64-${machine}.cmake
            -DCMAKE_BUILD_TYPE=Release
            -DBUILD_TESTING=OFF
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${program})

    find_program(objdump_${machine} ${machine}-w64-mingw32-objdump REQUIRED)
    add_test(NAME ${machine}.needs_no_runtime_dll COMMAND ${objdump_${machine}} -p ${program})
    set_tests_properties(${machine}.needs_no_runtime_dll PROPERTIES
        PASS_REGULAR_EXPRESSION "DLL Name: KERNEL32.dll"
        FAIL_REGULAR_EXPRESSION "DLL Name: lib")
    add_test(NAME ${machine}.is_console_program_with_version
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DMACHINE=${machine} -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckWindowsConsoleProgram.cmake)

    # Wine keeps its own messages off standard error, and needs no Mono or
    # Gecko for a console program.
    set(wine_environment ${CMAKE_COMMAND} -E env
        WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-prefix-${machine}
        WINEARCH=${wine_arch_${machine}}
        WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml=)
    set(wine ${wine_environment} ${wine_loader_${machine}})

    elementi_add_test_driver(elementi_tests_${machine} ${program} "${wine}" console_test.cpp)
    target_compile_definitions(elementi_tests_${machine} PRIVATE ELEMENTI_WINDOWS_PROGRAM)
    add_dependencies(elementi_tests_${machine} elementi_${machine})

    # Each suite's fixture: the wine set-up is there, the prefix is made,
    # the server runs; it is stopped at the end.
    add_test(NAME ${machine}.wine_ready
        COMMAND ${CMAKE_COMMAND} -DLOADER=${wine_loader_${machine}} -DMACHINE=${machine}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckWine.cmake)
    add_test(NAME ${machine}.wine_prefix COMMAND ${wine} wineboot --init)
    # The server it leaves running must not hold CTest's output pipes.
    add_test(NAME ${machine}.wine_server COMMAND ${wine_environment} sh -c
        "\"$0\" --wait && \"$0\" --persistent </dev/null >/dev/null 2>&1" ${WINESERVER64})
    add_test(NAME ${machine}.wine_server_stop COMMAND ${wine_environment} ${WINESERVER64} --kill)
    set_tests_properties(${machine}.wine_ready PROPERTIES FIXTURES_SETUP wine_ready_${machine})
    set_tests_properties(${machine}.wine_prefix PROPERTIES
        FIXTURES_SETUP wine_${machine} FIXTURES_REQUIRED wine_ready_${machine} TIMEOUT ${test_timeout})
    set_tests_properties(${machine}.wine_server PROPERTIES
        FIXTURES_SETUP wine_${machine} DEPENDS ${machine}.wine_prefix TIMEOUT ${test_timeout})
    set_tests_properties(${machine}.wine_server_stop PROPERTIES
        FIXTURES_CLEANUP wine_${machine} TIMEOUT ${test_timeout})
    gtest_discover_tests(elementi_tests_${machine} TEST_PREFIX ${machine}. DISCOVERY_TIMEOUT 60
        PROPERTIES FIXTURES_REQUIRED wine_${machine} TIMEOUT ${test_timeout})
endforeach()
