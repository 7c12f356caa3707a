# The project's own checks of its sources, as build targets: lint-format,
# lint-tidy and lint-cppcheck, and lint for all three. Each fails on any
# finding. The target format formats the same sources in place.

file(GLOB_RECURSE lint_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h)
set(lint_translation_units ${lint_sources})
list(FILTER lint_translation_units INCLUDE REGEX "\\.cpp$")

find_program(CLANG_FORMAT clang-format)
find_program(CLANG_TIDY clang-tidy)
find_program(CPPCHECK cppcheck)
if(NOT CLANG_FORMAT OR NOT CLANG_TIDY OR NOT CPPCHECK)
    add_custom_target(lint
        COMMAND ${CMAKE_COMMAND} -E echo "lint needs clang-format, clang-tidy and cppcheck"
        COMMAND ${CMAKE_COMMAND} -E false)
    return()
endif()

add_custom_target(lint-format
    COMMAND ${CLANG_FORMAT} --dry-run --Werror ${lint_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking the sources' formatting")

add_custom_target(format
    COMMAND ${CLANG_FORMAT} -i ${lint_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Formatting the sources")

add_custom_target(lint-tidy
    COMMAND ${CMAKE_COMMAND} -DCLANG_TIDY=${CLANG_TIDY} -DBUILD_DIR=${CMAKE_BINARY_DIR}
        "-DSOURCES=${lint_translation_units}" -P ${PROJECT_SOURCE_DIR}/cmake/RunClangTidy.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Running clang-tidy"
    VERBATIM)

# GoogleTest's parameters reach the case structs through GetParam(), which
# cppcheck does not follow: their members look unused to it.
add_custom_target(lint-cppcheck
    COMMAND ${CPPCHECK}
        --enable=warning,style,performance,portability --std=c++17
        --library=posix --library=googletest
        --inline-suppr --suppress=missingIncludeSystem
        --suppress=unusedStructMember:${PROJECT_SOURCE_DIR}/tests/*
        --error-exitcode=1 --quiet
        -I ${PROJECT_SOURCE_DIR}/src
        ${lint_translation_units}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Running cppcheck")

add_custom_target(lint)
add_dependencies(lint lint-format lint-tidy lint-cppcheck)
