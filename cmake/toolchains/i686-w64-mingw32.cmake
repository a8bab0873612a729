# Cross-building the Windows DLL for i686 hosts with Debian's mingw-w64
# (g++-mingw-w64-i686):
#   cmake -S . -B build-windows/i686 --toolchain cmake/toolchains/i686-w64-mingw32.cmake \
#     -DLUA_INCDIR=<Lua 5.1 headers> -DLUA_LIBDIR=<folder of lua51.dll's import library>
set(CMAKE_SYSTEM_NAME Windows)
# The processor decides which vector kernels are compiled in; without it
# CMake would leave it empty and the build would stop (see pixel/).
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Libraries and headers come from the mingw-w64 tree or from the folders
# given on the command line, never from the build machine's own system.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
