# varnok builds on its own (cmake -S varnok), as the Android and macOS builds
# do: it configures, builds and passes its own tests without the tree around
# it, and configuring warns exactly when the built-in development key is used.
# Run with -DSOURCE=<varnok> -DWORK=<scratch> -DGENERATOR=<generator>
# [-DLAUNCHER=<compiler launcher>].
cmake_policy(VERSION 3.22)
file(REMOVE_RECURSE ${WORK})
set(common -G ${GENERATOR})
if(LAUNCHER)
  list(APPEND common -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
set(failures 0)

# name | key setting (empty: the default) | whether configure must warn
set(cases
    "default|-|yes"
    "development key spelled in lower case|0x7a1c4e93,0xd25b08f6,0x3e9f61a4,0xb8470dc2|yes"
    "a product's own key|0x01234567,0x89ABCDEF,0xFEDCBA98,0x76543210|no"
    "one word differs from the development key|0x7A1C4E93,0xD25B08F6,0x3E9F61A4,0xB8470DC3|no")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 key)
  list(GET fields 2 warns)
  set(args ${common})
  if(NOT key STREQUAL "-")
    list(APPEND args "-DVARNOK_KEY=${key}")
  endif()
  # Only the default case is built and tested below; the others need no tests.
  if(index GREATER 0)
    list(APPEND args -DBUILD_TESTING=OFF)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${index} ${args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err_flat "${err}")
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: configuring varnok on its own failed (${rc}):\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  elseif(warns AND NOT err_flat MATCHES "CMake Warning.*built-in development key.*-DVARNOK_KEY=")
    message(SEND_ERROR "${name}: configure did not warn about the development key:\n${err}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT warns AND err_flat MATCHES "development key")
    message(SEND_ERROR "${name}: configure warned about the development key:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/0 RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building varnok on its own failed (${rc}):\n${out}")
endif()
foreach(built lib/libvarnok.so bin/varnok_check)
  if(NOT EXISTS ${WORK}/0/${built})
    message(SEND_ERROR "building varnok on its own made no ${built}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/0 --output-on-failure
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "varnok's own tests failed when built on their own (${rc}):\n${out}")
endif()
# The tests that must be there whatever this machine offers.
foreach(test varnok.check varnok.key_setting varnok.install)
  if(NOT out MATCHES "${test} [.]+ +Passed")
    message(SEND_ERROR "${test} did not run and pass in the build of varnok on its own:\n${out}")
  endif()
endforeach()
# The GoogleTest cases are registered one by one (varnok.<Suite>.<Case>).
if(NOT out MATCHES "varnok[.][A-Za-z]+[.][A-Za-z]+[^\n]*Passed")
  message(SEND_ERROR "varnok's GoogleTest cases did not run in the build of varnok on its own:\n${out}")
endif()
message(STATUS "${out}")
