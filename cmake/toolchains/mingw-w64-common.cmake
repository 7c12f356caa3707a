# Shared by the MinGW-w64 toolchain files, which set mingw_prefix first.

find_program(CMAKE_CXX_COMPILER ${mingw_prefix}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER ${mingw_prefix}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, so that elementi.exe needs no MinGW runtime DLL beside
# it: a single file to copy to any Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
