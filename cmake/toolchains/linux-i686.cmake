# Linux on 32-bit x86, with Debian's cross compiler (g++-i686-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(gnu_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
