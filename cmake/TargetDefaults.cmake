# What every target of the project shares: standard C++17 without compiler
# extensions, asked for explicitly so that tools reading the compilation
# database (clang-tidy) see it too, and warnings as the project keeps them:
# all of them on GCC and Clang, level 4 on MSVC.
function(elementi_target_defaults target)
    set_target_properties(${target} PROPERTIES
        CXX_STANDARD 17
        CXX_STANDARD_REQUIRED ON
        CXX_EXTENSIONS OFF)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    endif()
endfunction()
