# Cross-building for 32-bit Windows with Debian's mingw-w64 (the packages
# g++-mingw-w64-i686-posix and binutils-mingw-w64-i686), posix thread model.
#   cmake --preset win32     (or: cmake --toolchain cmake/i686-w64-mingw32.cmake ...)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TESSERIN_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)
