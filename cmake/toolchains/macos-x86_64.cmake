# macOS on Intel processors, cross-built with Zig's C++ compiler.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zig_target x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
