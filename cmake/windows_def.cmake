# tesserin_windows_def(OUTPUT_VARIABLE DEF_FILE): the .def file as the target
# architecture's tools read it. Our .def files are written once, with the
# 32-bit names of __stdcall functions (Name@N, N the bytes of the
# arguments). 64-bit Windows has one calling convention and no such
# decoration, so for it the @N is cut from every name, here at configure
# time, into a copy in the build tree; the ordinals and NONAME stay as
# written. For 32-bit the file itself is the answer.
function(tesserin_windows_def out def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${out} ${def} PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${def})
  set(copy ${PROJECT_BINARY_DIR}/def64/${relative})
  file(READ ${def} text)
  # A name's decoration follows it directly; an ordinal stands after a space.
  string(REGEX REPLACE "([A-Za-z0-9_?$]+)@[0-9]+" "\\1" text "${text}")
  set(old "")
  if(EXISTS ${copy})
    file(READ ${copy} old)
  endif()
  # Rewritten only when it changes, so that nothing links again for nothing.
  if(NOT old STREQUAL text)
    file(WRITE ${copy} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(${out} ${copy} PARENT_SCOPE)
endfunction()
