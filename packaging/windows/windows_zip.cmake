# The Windows release zip, tesserin-<version>-win32.zip or -win64.zip in the
# build folder (make windows-release copies both into build-release/): the
# three DLLs, PROJ's data, the sample chart with its origin and licence, the
# licences of what the DLLs hold and README-Windows.txt. The DLLs are
# stripped in the zip, since their debug information names the build tree.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TESSERIN_ZIP_ARCH win32)
else()
  set(TESSERIN_ZIP_ARCH win64)
endif()
set(tesserin_zip_name tesserin-${PROJECT_VERSION}-${TESSERIN_ZIP_ARCH})
set(tesserin_zip ${PROJECT_BINARY_DIR}/${tesserin_zip_name}.zip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt.in
               ${PROJECT_BINARY_DIR}/zip-text/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)

# windows-libraries/ as the zip lays it out: the shipped DLLs together, with
# PROJ's data in proj\ beside PLANIMO.dll. The chart library's stand-in in
# bin/ shares its name, hence the folder of their own; the tests run the
# tag from here through the shipped libraries.
add_custom_target(windows_libraries ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tesserin> $<TARGET_FILE:jpeg5>
          ${TESSERIN_WINDOWS_LIBRARIES_DIR}
  VERBATIM)
add_dependencies(windows_libraries tesserin jpeg5 planimo)

set(tesserin_sample ${PROJECT_SOURCE_DIR}/samples/charts/puget-sound)
add_custom_command(OUTPUT ${tesserin_zip}
  COMMAND ${CMAKE_COMMAND}
          -DSTAGE=${PROJECT_BINARY_DIR}/zip/${tesserin_zip_name}
          -DZIP=${tesserin_zip}
          -DSTRIP=${CMAKE_STRIP}
          "-DDLLS=$<TARGET_FILE:tesserin>;$<TARGET_FILE:planimo>;$<TARGET_FILE:jpeg5>"
          -DPROJ_DATA=${TESSERIN_WIN_PROJ_DATA}
          -DLICENSES=${tesserin_windows_deps_prefix}/licenses
          -DSAMPLES=${PROJECT_SOURCE_DIR}/samples/charts
          -DREADME=${PROJECT_BINARY_DIR}/zip-text/README-Windows.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/make_zip.cmake
  DEPENDS tesserin planimo jpeg5 ${CMAKE_CURRENT_LIST_DIR}/make_zip.cmake
          ${PROJECT_BINARY_DIR}/zip-text/README-Windows.txt
          ${tesserin_sample}/puget-sound.tif ${tesserin_sample}/mark.bmp
          ${tesserin_sample}/credits.txt ${PROJECT_SOURCE_DIR}/samples/charts/README.md
  VERBATIM)
add_custom_target(windows_zip DEPENDS ${tesserin_zip})
