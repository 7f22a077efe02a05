# One request through the dlopen'ed libtesserin.so against its floor (GDAL
# RasterIO and a TurboJPEG encode of the same window), on the sample chart.
if(NOT TARGET tesserin)
  return()
endif()

add_executable(request_bench ${CMAKE_CURRENT_LIST_DIR}/request_bench.cpp)
target_link_libraries(request_bench PRIVATE tesserin_table_request GDAL::GDAL
                      PkgConfig::TURBOJPEG benchmark::benchmark ${CMAKE_DL_LIBS}
                      tesserin_warnings)
target_compile_definitions(request_bench PRIVATE
  TESSERIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TESSERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
if(TARGET tesserin)
  add_dependencies(request_bench tesserin)
endif()
