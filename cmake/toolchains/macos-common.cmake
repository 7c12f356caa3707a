# Shared by the macOS toolchain files, which set zig_target first.
set(CMAKE_SYSTEM_NAME Darwin)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
# CMake learns the pointer size by linking with -v, which Zig's Mach-O
# linker refuses; every macOS that runs the program is 64-bit.
set(CMAKE_SIZEOF_VOID_P 8)
