# Installs the build into a fresh prefix, then compiles and links the C host
# against the installed header and library only, runs it, and checks that the
# installed program finds the library through its run path.
# -D BUILD_DIR, PREFIX, C_COMPILER, C_FLAGS (a list), HOST_SOURCE.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed:\n${out}")
endif()
foreach(f bin/VeltranoDeviceDuzudora lib/libZQLib-6.so include/zqlib.h include/zqlib_buffer.h)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB installed_headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
if(NOT installed_headers STREQUAL "zqlib.h;zqlib_buffer.h")
  message(FATAL_ERROR "installed headers: ${installed_headers}")
endif()

execute_process(COMMAND ${C_COMPILER} -std=c11 -pedantic-errors -Wall -Wextra -Werror ${C_FLAGS}
    -I${PREFIX}/include ${HOST_SOURCE} -L${PREFIX}/lib -lZQLib-6 -Wl,-rpath,${PREFIX}/lib
    -o ${PREFIX}/c_host
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C host does not build against the installed files:\n${out}")
endif()
execute_process(COMMAND ${PREFIX}/c_host RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C host failed (${rc}):\n${out}")
endif()

# The dynamic loader's answer for the installed program, without starting it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 LD_LIBRARY_PATH=
    ${PREFIX}/bin/VeltranoDeviceDuzudora
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT out MATCHES "libZQLib-6\\.so => ${PREFIX}/(bin/\\.\\./)?lib/libZQLib-6\\.so")
  message(FATAL_ERROR "the installed program does not find the installed library:\n${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
