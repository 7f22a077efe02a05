# tesserin_windows_def(VARIABLE DEF_FILE): sets VARIABLE to the .def file for
# this architecture. Our .def files name each export as 32-bit Windows
# decorates a __stdcall function (Name@N, N the bytes of its arguments); x64
# has one calling convention and no decoration, so there the names are
# written out without it, the ordinals unchanged.
function(tesserin_windows_def variable def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${variable} ${def} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name ${def} NAME)
  get_filename_component(folder ${def} DIRECTORY)
  get_filename_component(folder_name ${folder} NAME)
  set(undecorated ${PROJECT_BINARY_DIR}/defs/${folder_name}/${name})
  file(READ ${def} text)
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
  file(WRITE ${undecorated}.new "${text}")
  file(COPY_FILE ${undecorated}.new ${undecorated} ONLY_IF_DIFFERENT)
  file(REMOVE ${undecorated}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(${variable} ${undecorated} PARENT_SCOPE)
endfunction()
