# Makes the release zip of the build in BUILD (its windows_zip target),
# unpacks ZIP into OUT and checks that FOLDER in it holds what a server
# needs and what the zip promises.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target windows_zip
                RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the zip was not made:\n${log}")
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${OUT}
                RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "${ZIP} does not unpack")
endif()
set(missing "")
foreach(file TESSERIN.dll PLANIMO.dll JPEG5.dll proj/proj.db README-Windows.txt
        samples/charts/README.md samples/charts/puget-sound/puget-sound.tif
        samples/charts/puget-sound/mark.bmp samples/charts/puget-sound/credits.txt
        licenses/GDAL-LICENSE.TXT licenses/PROJ-COPYING licenses/sqlite3-PUBLIC-DOMAIN
        licenses/libjpeg-turbo-LICENSE.md)
  if(NOT EXISTS ${OUT}/${FOLDER}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${ZIP} lacks ${missing}")
endif()
file(GLOB unexpected ${OUT}/*)
list(LENGTH unexpected folders)
if(NOT folders EQUAL 1)
  message(FATAL_ERROR "${ZIP} holds more than its one folder: ${unexpected}")
endif()
