# What both Windows toolchain files share: Debian's mingw-w64 with the posix
# thread model, for the architecture that TESSERIN_MINGW_PREFIX names. The
# real chart library links a GDAL built with these compilers, whose C++
# runtime needs winpthread; every binary of ours links that runtime in
# (tesserin_static_runtime), so the DLLs still need only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix names: the plain ones follow whichever thread model the machine
# chose as its alternative.
set(CMAKE_C_COMPILER ${TESSERIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSERIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSERIN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TESSERIN_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TESSERIN_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TESSERIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
