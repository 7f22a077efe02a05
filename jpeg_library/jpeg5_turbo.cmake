# The JPEG library on TurboJPEG: libjpeg5.so on Linux, JPEG5.dll on Windows.
# Its only export is Jpeg5SaveDib (on Windows by ordinal 5 alone); it shares
# the process's one memory layer with the tag and the chart library.

if(WIN32)
  # JPEG5.dll: libjpeg-turbo and the compiler's runtime linked in, so that it
  # needs only system DLLs; new files are published through kernel32
  # (MoveFileEx without replacing).
  tesserin_windows_def(jpeg5_def ${CMAKE_CURRENT_LIST_DIR}/win32/jpeg5.def)
  add_library(jpeg5 SHARED ${CMAKE_CURRENT_LIST_DIR}/turbo_jpeg5.cpp
              ${CMAKE_CURRENT_LIST_DIR}/win32_publish_new_file.cpp ${jpeg5_def})
  target_compile_definitions(jpeg5 PRIVATE TESSERIN_BUILDING_JPEG5)
  target_link_libraries(jpeg5 PRIVATE tesserin_jpeg_api tesserin_win_turbojpeg tesserin_static_runtime
                        tesserin_warnings)
  set_target_properties(jpeg5 PROPERTIES PREFIX "" OUTPUT_NAME JPEG5)
  return()
endif()

# The publication of a new file, also tested on its own. Its file calls
# (publish_file_calls.h) are a separate object: the library and the tests of
# the publication link the POSIX calls, its fault test a double.
add_library(jpeg5_publish OBJECT ${CMAKE_CURRENT_LIST_DIR}/publish_new_file.cpp)
target_include_directories(jpeg5_publish PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(jpeg5_publish PRIVATE tesserin_warnings)
add_library(jpeg5_publish_posix OBJECT ${CMAKE_CURRENT_LIST_DIR}/posix_publish_file_calls.cpp)
target_include_directories(jpeg5_publish_posix PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(jpeg5_publish_posix PRIVATE tesserin_warnings)

add_library(jpeg5 SHARED ${CMAKE_CURRENT_LIST_DIR}/turbo_jpeg5.cpp)
add_library(tesserin::jpeg5 ALIAS jpeg5)
target_compile_definitions(jpeg5 PRIVATE TESSERIN_BUILDING_JPEG5)
target_link_libraries(jpeg5
  PUBLIC tesserin_jpeg_api
  PRIVATE jpeg5_publish jpeg5_publish_posix tesserin_memory PkgConfig::TURBOJPEG
          tesserin_warnings)
target_link_options(jpeg5 PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/jpeg5_exports.map")
set_property(TARGET jpeg5 APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/jpeg5_exports.map)
