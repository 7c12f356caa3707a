# macOS on Apple's own processors, cross-built with Zig's C++ compiler.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(zig_target aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
