# Configures and builds the tag and the command-line host against the
# server's header in CFX_INCLUDE_DIR, as a user with the real header does,
# with the compiler and flags of the build that runs this.
foreach(variable SOURCE_DIR BINARY_DIR CFX_INCLUDE_DIR GENERATOR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
          -DTESSERIN_CFX_INCLUDE_DIR=${CFX_INCLUDE_DIR}
          -DTESSERIN_BUILD_TESTS=OFF -DTESSERIN_BUILD_BENCH=OFF
          -DTESSERIN_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
          -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
          "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
          "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}"
          "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring against ${CFX_INCLUDE_DIR}/cfx.h failed")
endif()

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target tesserin tesserin_cli --parallel ${cores}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building against ${CFX_INCLUDE_DIR}/cfx.h failed")
endif()
