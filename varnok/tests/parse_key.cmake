# Runs the key check on -DVALUE=... and prints the words it produced.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/VarnokKey.cmake)
varnok_parse_key("${VALUE}" words)
message(STATUS "words: ${words}")
