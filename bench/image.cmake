# The image steps of one request against the TurboJPEG encode alone. The
# pipeline's JPEG step is the real library, so the benchmark waits for it.
if(NOT TARGET jpeg5)
  message(STATUS "image_pipeline_bench waits for the real JPEG library")
  return()
endif()

# Its chart library is a fixed in-memory chart of its own (bench_chart.h).
add_executable(image_pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/image_pipeline_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp)
target_link_libraries(image_pipeline_bench PRIVATE tesserin_chart tesserin_image tesserin_chart_api
                      tesserin_logfile_fake tesserin_regularfile jpeg5 tesserin_memory
                      PkgConfig::TURBOJPEG
                      benchmark::benchmark tesserin_warnings)
