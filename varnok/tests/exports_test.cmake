# The shared library exports exactly the four C functions and the two JNI
# methods. -DNM=... -DLIBRARY=...
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    set(symbol ${CMAKE_MATCH_1})
    # Version nodes of the map file itself are not code or data.
    if(NOT line MATCHES " A ")
      list(APPEND found ${symbol})
    endif()
  endif()
endforeach()
list(SORT found)
set(expected Java_com_brennix_app_lib_common_c_init Java_com_brennix_app_lib_common_c_initMobile
    obfuscator_deobfuscate obfuscator_obfuscate tea_decrypt tea_encrypt)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${found}], expected exactly [${expected}]")
endif()
message(STATUS "${LIBRARY}: exports ok")
