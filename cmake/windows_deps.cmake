# GDAL with PROJ and sqlite3, and TurboJPEG, as static libraries for the
# Windows architecture TESSERIN_MINGW_ARCH (i686 or x86_64): the imported
# targets tesserin_win_gdal and tesserin_win_turbojpeg, and
# TESSERIN_WIN_PROJ_DATA, the folder of proj.db.
#
# scripts/build-windows-deps.sh cross-builds them from Debian's sources into
# a cache outside the tree, once for their versions: the first configure
# takes minutes, a later one a second. TESSERIN_WINDOWS_DEPS_DIR names a
# prefix that script made beforehand instead (its last line of output).

set(TESSERIN_WINDOWS_DEPS_DIR "" CACHE PATH
    "Prefix of the cross-built Windows dependencies; empty builds them into the cache")

if(NOT TESSERIN_MINGW_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "TESSERIN_MINGW_ARCH is '${TESSERIN_MINGW_ARCH}': i686 or x86_64")
endif()

function(tesserin_build_windows_deps arch out_prefix)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/build-windows-deps.sh)
  message(STATUS "Windows dependencies (${arch}): ${script}")
  # Its progress reaches the terminal as it goes, and is kept for the error.
  execute_process(COMMAND sh ${script} ${arch}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    ECHO_ERROR_VARIABLE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/build-windows-deps.sh ${arch} failed (${status}):\n${errors}")
  endif()
  string(STRIP "${output}" output)
  string(REGEX MATCH "[^\n]+$" prefix "${output}")
  set(${out_prefix} "${prefix}" PARENT_SCOPE)
endfunction()

if(TESSERIN_WINDOWS_DEPS_DIR)
  set(tesserin_windows_deps_prefix ${TESSERIN_WINDOWS_DEPS_DIR})
else()
  tesserin_build_windows_deps(${TESSERIN_MINGW_ARCH} tesserin_windows_deps_prefix)
endif()

if(NOT EXISTS ${tesserin_windows_deps_prefix}/tesserin-windows-deps.cmake)
  message(FATAL_ERROR
    "${tesserin_windows_deps_prefix} holds no tesserin-windows-deps.cmake: "
    "not a prefix of scripts/build-windows-deps.sh")
endif()
message(STATUS "Windows dependencies: ${tesserin_windows_deps_prefix}")
include(${tesserin_windows_deps_prefix}/tesserin-windows-deps.cmake)
