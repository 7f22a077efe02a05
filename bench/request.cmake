# One request through the dlopen'ed libtesserin.so against its floor (GDAL
# RasterIO and a TurboJPEG encode of the same window), on the sample chart.
find_package(GDAL CONFIG QUIET)
if(NOT TARGET GDAL::GDAL)
  find_package(GDAL QUIET)
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(REQUEST_BENCH_TURBOJPEG QUIET IMPORTED_TARGET libturbojpeg)
endif()
if(NOT TARGET GDAL::GDAL OR NOT TARGET PkgConfig::REQUEST_BENCH_TURBOJPEG)
  message(STATUS "request_bench needs GDAL and TurboJPEG; not built")
  return()
endif()

add_executable(request_bench ${CMAKE_CURRENT_LIST_DIR}/request_bench.cpp)
target_link_libraries(request_bench PRIVATE tesserin_table_request GDAL::GDAL
                      PkgConfig::REQUEST_BENCH_TURBOJPEG benchmark::benchmark ${CMAKE_DL_LIBS}
                      tesserin_warnings)
target_compile_definitions(request_bench PRIVATE
  TESSERIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TESSERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
if(TARGET tesserin)
  add_dependencies(request_bench tesserin)
endif()
