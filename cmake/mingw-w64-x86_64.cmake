# Cross build of native Windows executables with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix): cmake -S . -B build-windows
#   --toolchain cmake/mingw-w64-x86_64.cmake
# The runtime is linked in, so that each .exe runs with no DLL beside it;
# tests and other target programs run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(SMFKIT_WINE NAMES wine wine64)
if(SMFKIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SMFKIT_WINE})
endif()
