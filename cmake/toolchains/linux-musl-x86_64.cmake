# Linux on x86_64 with the musl C library and LLVM's C++ library, as on
# Alpine, cross-built with Zig's C++ compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zig_target x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
# Zig's driver ignores -static-pie, and links a static PIE from these.
set(ELEMENTI_STATIC_PIE_OPTIONS -static -pie)
