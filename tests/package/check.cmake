# Installs the build tree into a temporary prefix, then configures, builds and
# runs the consumer project against the installed package.
# Arguments: -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLINK_FLAGS=...
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
foreach(f bin/smflat bin/smfinfo include/smfkit/midireader.h include/smfkit/midiwriter.h include/smfkit/midistream.h
          include/smfkit/tempomap.h include/smfkit/generalmidi.h
          lib/libsmfkit.a lib/cmake/smfkit/smfkitConfig.cmake lib/cmake/smfkit/smfkitConfigVersion.cmake
          lib/pkgconfig/smfkit.pc share/man/man1/smflat.1 share/man/man1/smfinfo.1)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
                        -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${WORK_DIR}/build/countnotes ${WORK_DIR}/two.mid
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL "notes 3\n")
  message(FATAL_ERROR "consumer run failed: ${rc} ${out}")
endif()
