# The image steps of one request against the TurboJPEG encode alone. The
# pipeline's JPEG step is the real library, so the benchmark waits for it.
if(NOT TARGET jpeg5)
  message(STATUS "image_pipeline_bench waits for the real JPEG library")
  return()
endif()

add_executable(image_pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/image_pipeline_bench.cpp)
target_link_libraries(image_pipeline_bench PRIVATE tesserin_image planimo_fake
                      tesserin_logfile_fake jpeg5 tesserin_memory_testmode PkgConfig::TURBOJPEG
                      benchmark::benchmark tesserin_warnings)
# The fakes use the memory library's test build; it must be the one loaded.
tesserin_use_memory_test_build(image_pipeline_bench)
