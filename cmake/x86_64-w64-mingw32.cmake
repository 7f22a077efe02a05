# Cross-building for 64-bit Windows with Debian's mingw-w64 (the packages
# g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64), posix thread
# model.
#   cmake --preset win64     (or: cmake --toolchain cmake/x86_64-w64-mingw32.cmake ...)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESSERIN_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)
