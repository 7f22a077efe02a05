# The chart library on GDAL: libplanimo.so on Linux, PLANIMO.dll on Windows,
# exporting only the seven chart calls (on Windows by ordinal alone).

# The file calls, and the library's own PROJ data on Windows.
if(WIN32)
  set(planimo_disk ${CMAKE_CURRENT_LIST_DIR}/win32_chart_disk.cpp)
  set(planimo_gdal tesserin_win_gdal)
  set(planimo_logfile tesserin_logfile_win32)
else()
  set(planimo_disk ${CMAKE_CURRENT_LIST_DIR}/posix_chart_disk.cpp)
  set(planimo_gdal GDAL::GDAL PROJ::proj)
  set(planimo_logfile tesserin_logfile_posix)
endif()

# The library's parts, also linked by the tests of its units.
add_library(planimo_gdal_parts OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/chart_handle_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_path_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_file_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdal_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdal_chart_tile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdal_chart_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proj_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_cache.cpp
  ${planimo_disk})
target_include_directories(planimo_gdal_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# PROJ is asked directly only to look a code up in its database.
target_link_libraries(planimo_gdal_parts PUBLIC tesserin_chart_api ${planimo_gdal}
                      PRIVATE tesserin_warnings)

# The seven calls over the parts. A refused open is also written to the tag's
# diagnostic log, whose library sits below everything; the binary that links
# the calls chooses the log's file calls (the shipped library the system's
# own, a test the in-memory file).
add_library(planimo_gdal_calls OBJECT ${CMAKE_CURRENT_LIST_DIR}/gdal_planimo.cpp)
target_compile_definitions(planimo_gdal_calls PRIVATE TESSERIN_BUILDING_PLANIMO)
target_link_libraries(planimo_gdal_calls PUBLIC planimo_gdal_parts tesserin_log
                      PRIVATE tesserin_warnings)

if(WIN32)
  # PLANIMO.dll: GDAL, PROJ, sqlite and the compiler's runtime are linked in,
  # so that it needs only system DLLs, and its PROJ data lies in proj\ beside
  # it. Its folder is apart from the tests' stand-in of the same name.
  tesserin_windows_def(planimo_def ${CMAKE_CURRENT_LIST_DIR}/win32/planimo.def)
  add_library(planimo SHARED ${planimo_def})
  target_link_libraries(planimo PRIVATE planimo_gdal_calls planimo_gdal_parts tesserin_log
                        ${planimo_logfile} ${planimo_gdal} tesserin_static_runtime tesserin_warnings)
  set_target_properties(planimo PROPERTIES PREFIX "" OUTPUT_NAME PLANIMO
                        RUNTIME_OUTPUT_DIRECTORY ${TESSERIN_WINDOWS_LIBRARIES_DIR})
  add_custom_command(TARGET planimo POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${TESSERIN_WIN_PROJ_DATA}
            ${TESSERIN_WINDOWS_LIBRARIES_DIR}/proj
    VERBATIM)
  return()
endif()

add_library(planimo SHARED)
add_library(tesserin::planimo ALIAS planimo)
# The memory library is linked privately: a test that links the chart library
# brings its own build of it.
target_link_libraries(planimo PUBLIC tesserin_chart_api
                      PRIVATE planimo_gdal_calls planimo_gdal_parts tesserin_log ${planimo_logfile}
                              tesserin_memory ${planimo_gdal} tesserin_warnings)
# Only the seven calls are exported: template instances of the standard
# library would otherwise leave with default visibility.
target_link_options(planimo PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/planimo_exports.map")
set_property(TARGET planimo APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/planimo_exports.map)

# For a host that lists charts: charts described through the seven calls of
# libplanimo.so, in the host's process. Not part of the library; the extent is
# measured by chart_extent.h, as the tag's view measures it.
add_library(planimo_listing STATIC ${CMAKE_CURRENT_LIST_DIR}/chart_listing.cpp)
target_link_libraries(planimo_listing PUBLIC planimo PRIVATE tesserin_warnings)
