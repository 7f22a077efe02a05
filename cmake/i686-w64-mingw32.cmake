# Cross-building for 32-bit Windows with Debian's mingw-w64 (the packages
# g++-mingw-w64-i686-win32 and binutils-mingw-w64-i686), win32 thread model.
#   cmake --preset win32     (or: cmake --toolchain cmake/i686-w64-mingw32.cmake ...)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TESSERIN_MINGW_PREFIX i686-w64-mingw32)
# The -win32 names: the plain ones follow whichever thread model the machine
# chose as its alternative.
set(CMAKE_C_COMPILER ${TESSERIN_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TESSERIN_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${TESSERIN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TESSERIN_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TESSERIN_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TESSERIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
