# The desktop web-view shell (GTK 3 + WebKitGTK 4.1 API), included from the
# deliverable's CMakeLists.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The pure parts (dispatch, path resolution) are tested without a display.
add_library(tallyfer_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.cpp)
target_include_directories(tallyfer_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tallyfer_shell PUBLIC nlohmann_json::nlohmann_json PkgConfig::WEBKIT)
