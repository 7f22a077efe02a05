# Fails unless the dynamic export table of LIBRARY holds exactly the symbols
# listed in EXPORTS (separated by commas), apart from the loader's own
# _init and _fini.
#   cmake -DLIBRARY=lib.so -DEXPORTS=A,B -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "," ";" expected "${EXPORTS}")
set(missing ${expected})
string(REGEX REPLACE "\n$" "" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(name IN_LIST expected)
    list(REMOVE_ITEM missing ${name})
  elseif(NOT name MATCHES "^(_init|_fini)$")
    message(SEND_ERROR "unexpected export: ${line}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported: ${missing}")
endif()
