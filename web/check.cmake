# Builds the page with emscripten and runs its browser test against a native
# smflat: the native suite's way to the page's test.
#   cmake -DSOURCE_DIR=. -DWORK_DIR=build/webpage -DSMFLAT=build/smflat/smflat -P web/check.cmake
# Debian's emscripten finds its node modules only through NODE_PATH when the
# node on PATH is not Debian's own.
if(NOT DEFINED ENV{NODE_PATH})
  foreach(folder /usr/share/nodejs /usr/lib/nodejs)
    if(EXISTS ${folder}/acorn)
      set(ENV{NODE_PATH} ${folder})
      break()
    endif()
  endforeach()
endif()
find_program(EMCMAKE emcmake REQUIRED)
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
foreach(step
    "${EMCMAKE};${CMAKE_COMMAND};-S;${SOURCE_DIR};-B;${WORK_DIR};-DSMFLAT_NATIVE=${SMFLAT}"
    "${CMAKE_COMMAND};--build;${WORK_DIR};-j;4"
    "${cmake_bin}/ctest;--test-dir;${WORK_DIR};--output-on-failure;--no-tests=error")
  execute_process(COMMAND ${step} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${step}")
  endif()
endforeach()
