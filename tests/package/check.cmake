# Installs the build tree into a temporary prefix, then configures, builds and
# runs the consumer project against the installed CMake package, and compiles
# and runs the same consumer with the flags pkg-config gives for that prefix.
# Arguments: -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLINK_FLAGS=... -DCXX=...
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
foreach(f bin/smflat bin/smfinfo include/smfkit/midireader.h include/smfkit/midiwriter.h include/smfkit/midistream.h
          include/smfkit/tempomap.h include/smfkit/temporeader.h include/smfkit/generalmidi.h
          lib/libsmfkit.a lib/cmake/smfkit/smfkitConfig.cmake lib/cmake/smfkit/smfkitConfigVersion.cmake
          lib/pkgconfig/smfkit.pc share/man/man1/smflat.1 share/man/man1/smfinfo.1
          share/doc/smfkit/LICENSE)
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

# Only the package file of the temporary prefix is looked at.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${prefix}/lib/pkgconfig PKG_CONFIG_PATH=
                        ${PKG_CONFIG} --cflags --libs smfkit
                RESULT_VARIABLE rc OUTPUT_VARIABLE pcflags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc)
  message(FATAL_ERROR "pkg-config failed: ${rc}")
endif()
string(REGEX MATCH "-I([^ ]+)" include "${pcflags}")
if(NOT EXISTS "${CMAKE_MATCH_1}/smfkit/midireader.h")
  message(FATAL_ERROR "pkg-config names no installed include directory: ${pcflags}")
endif()
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(linkflags UNIX_COMMAND "${LINK_FLAGS}")
execute_process(COMMAND ${CXX} -std=c++17 ${SOURCE_DIR}/countnotes.cpp ${pcflags} ${linkflags}
                        -o ${WORK_DIR}/countnotes-pc
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build with pkg-config flags failed")
endif()
execute_process(COMMAND ${WORK_DIR}/countnotes-pc ${WORK_DIR}/three.mid
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL "notes 3\n")
  message(FATAL_ERROR "consumer built with pkg-config flags failed: ${rc} ${out}")
endif()
