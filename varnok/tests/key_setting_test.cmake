# The key setting: accepted spellings give the right words, every malformed
cmake_policy(VERSION 3.25)
# value stops with a message that names the setting.
set(parser ${CMAKE_CURRENT_LIST_DIR}/parse_key.cmake)
set(failures 0)

function(expect_words value expected)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DVALUE=${value}" -P ${parser}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "words: ${expected}")
    message(SEND_ERROR "'${value}' should give ${expected}; got rc=${rc} out=${out} err=${err}")
  endif()
endfunction()

function(expect_rejected value)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DVALUE=${value}" -P ${parser}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(rc EQUAL 0 OR NOT err MATCHES "VARNOK_KEY.*four 32-bit words in hexadecimal")
    message(SEND_ERROR "'${value}' should be rejected with a clear message; got rc=${rc} err=${err}")
  endif()
endfunction()

expect_words("0x01234567,0x89abcdef,0xFEDCBA98,0x76543210"
             "0x01234567u;0x89ABCDEFu;0xFEDCBA98u;0x76543210u")
expect_words("0x1;0x2;0x3;0x4" "0x1u;0x2u;0x3u;0x4u")
expect_words(" 0x1, 0X0,0xffffffff , 0x00000000 " "0x1u;0x0u;0xFFFFFFFFu;0x00000000u")

foreach(bad
    ""
    "0x1,0x2,0x3"
    "0x1,0x2,0x3,0x4,0x5"
    "1,2,3,4"
    "0x1,0x2,0x3,0x100000000"
    "0x1,0x2,0xg3,0x4"
    "0x1,0x2,,0x4"
    "0x1,0x2,0x3,-0x4"
    "0x")
  expect_rejected("${bad}")
endforeach()
