# Shared by the Linux cross toolchain files, which set gnu_triplet first:
# Debian's cross compilers and their C libraries under /usr/<triplet>.

set(CMAKE_SYSTEM_NAME Linux)
find_program(CMAKE_CXX_COMPILER ${gnu_triplet}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${gnu_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
