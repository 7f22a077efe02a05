# One request through the dlopen'ed libtesserin.so against its floor (GDAL
# RasterIO and a TurboJPEG encode of the same window), on the sample chart;
# and the same tag inside a busy server: sizes, a large chart, bursts of
# threads and scaling (server_bench).
if(NOT TARGET tesserin)
  return()
endif()

find_package(Threads REQUIRED)

# The floor of a view, shared by both programs.
add_library(tesserin_view_floor STATIC ${CMAKE_CURRENT_LIST_DIR}/view_floor.cpp)
target_include_directories(tesserin_view_floor PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tesserin_view_floor PUBLIC GDAL::GDAL PkgConfig::TURBOJPEG
                      PRIVATE tesserin_warnings)

add_executable(request_bench ${CMAKE_CURRENT_LIST_DIR}/request_bench.cpp)
target_link_libraries(request_bench PRIVATE tesserin_table_request tesserin_view_floor GDAL::GDAL
                      benchmark::benchmark ${CMAKE_DL_LIBS} tesserin_warnings)
target_compile_definitions(request_bench PRIVATE
  TESSERIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TESSERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(request_bench tesserin)

add_executable(server_bench ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp)
target_link_libraries(server_bench PRIVATE tesserin_table_request tesserin_view_floor GDAL::GDAL
                      Threads::Threads ${CMAKE_DL_LIBS} tesserin_warnings)
# The gate its threads start at, shared with the chart library's thread test.
target_include_directories(server_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(server_bench PRIVATE
  TESSERIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TESSERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(server_bench tesserin)

# Another client's answers while one address holds 300 slow sockets open, for
# scripts/bench-serve.sh, which runs it against the pinned server.
add_executable(slow_clients_bench ${CMAKE_CURRENT_LIST_DIR}/slow_clients_bench.cpp)
target_link_libraries(slow_clients_bench PRIVATE Threads::Threads tesserin_warnings)
# Its connections from a client address of its choosing, as the HTTP tests'.
target_include_directories(slow_clients_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
