# Sources of the decode-and-query library, shared by the main build and the
# separate fuzzing build.
set(MIRTAL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/decode.cc
  ${CMAKE_CURRENT_LIST_DIR}/query.cc
  ${CMAKE_CURRENT_LIST_DIR}/run.cc)
