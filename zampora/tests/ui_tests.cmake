# Tests of the composer's UI layer (included from gui.cmake). All carry the label
# zampora; the ones with real windows and WebKit need a display (scripts/test.sh
# runs ctest under xvfb-run).
set(zmp_test_layouts_c ${CMAKE_CURRENT_BINARY_DIR}/ui_test_layouts.c)
add_custom_command(
  OUTPUT ${zmp_test_layouts_c}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_CURRENT_SOURCE_DIR}/tests
          --generate-source --c-name=zampora_ui_test_layouts --target=${zmp_test_layouts_c}
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui_test_layouts.gresource.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui_test_layouts.gresource.xml
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/UITestPanelView.ui
  VERBATIM)
set_source_files_properties(${zmp_test_layouts_c} PROPERTIES COMPILE_OPTIONS "-w")

add_library(zampora_ui_test_support STATIC tests/ui_test_support.cpp)
target_link_libraries(zampora_ui_test_support PUBLIC zampora_gui_internal GTest::gtest)

# Logic, pixels and the bundle: no display needed.
add_executable(zampora_ui_unit_tests tests/ui_script_test.cpp tests/ui_pixels_test.cpp
               tests/test_pictures.cpp ${zmp_test_layouts_c})
target_link_libraries(zampora_ui_unit_tests PRIVATE zampora_ui_test_support zampora_internal
                      GTest::gtest_main)
brennix_gtest(zampora_ui_unit_tests LABELS zampora)

# A real WebKit view and real windows.
add_executable(zampora_ui_webkit_tests tests/ui_webkit_test.cpp)
target_link_libraries(zampora_ui_webkit_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
brennix_gtest(zampora_ui_webkit_tests LABELS zampora PROPERTIES TIMEOUT 120)

add_executable(zampora_ui_view_tests tests/ui_views_test.cpp)
target_link_libraries(zampora_ui_view_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
brennix_gtest(zampora_ui_view_tests LABELS zampora PROPERTIES TIMEOUT 60)

# For looking at the page over a picture in a real window (docs screenshots).
add_executable(zampora-composite-demo EXCLUDE_FROM_ALL tests/ui_composite_demo.cpp)
target_link_libraries(zampora-composite-demo PRIVATE zampora_gui_internal)
