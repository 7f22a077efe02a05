# The soak run: 30 threads of mixed requests through the dlopen'ed
# libtesserin.so while charts, side files and mark.bmp are replaced and the
# output folder fills and empties.
if(NOT TARGET tesserin)
  return()
endif()

find_package(Threads REQUIRED)
add_executable(soak_run ${CMAKE_CURRENT_LIST_DIR}/soak_run.cpp)
target_link_libraries(soak_run PRIVATE tesserin_table_request GDAL::GDAL PkgConfig::TURBOJPEG
                      Threads::Threads ${CMAKE_DL_LIBS} tesserin_warnings)
target_compile_definitions(soak_run PRIVATE
  TESSERIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TESSERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(soak_run tesserin)
