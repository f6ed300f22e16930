# Configures the project as if GoogleTest were not installed: configuring
# must succeed, with a notice that the tests are switched off.
# Arguments: -DSOURCE_DIR=... -DWORK_DIR=...
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DSMFKIT_BUILD_BENCH=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK_DIR})
if(rc)
  message(FATAL_ERROR "configuring without GoogleTest failed: ${err}")
endif()
if(NOT "${out}${err}" MATCHES "GoogleTest not found: the tests are switched off")
  message(FATAL_ERROR "no notice that the tests are off: ${out}${err}")
endif()
