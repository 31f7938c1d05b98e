# Tests of the composer's UI layer (included from gui.cmake). All carry the label
# zampora. The ones with real windows run each test on a private virtual display of
# its own (scripts/with-display.sh), so that tests side by side never take each
# other's pointer events or cover each other's windows.
set(zmp_private_display ${PROJECT_SOURCE_DIR}/scripts/with-display.sh)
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

pkg_check_modules(ZAMPORA_XTEST REQUIRED IMPORTED_TARGET x11 xtst)
add_library(zampora_ui_test_support STATIC tests/ui_test_support.cpp tests/ui_x_input.cpp)
target_link_libraries(zampora_ui_test_support PUBLIC zampora_gui_internal GTest::gtest
                      PkgConfig::ZAMPORA_XTEST)

# Logic, pixels and the bundle: no display needed.
add_executable(zampora_ui_unit_tests tests/ui_page_script_test.cpp tests/ui_pixels_test.cpp
               tests/test_pictures.cpp ${zmp_test_layouts_c})
target_link_libraries(zampora_ui_unit_tests PRIVATE zampora_ui_test_support zampora_internal
                      GTest::gtest_main)
brennix_gtest(zampora_ui_unit_tests LABELS zampora)

# A real WebKit view and real windows.
add_executable(zampora_ui_webkit_tests tests/ui_webkit_test.cpp)
target_link_libraries(zampora_ui_webkit_tests PRIVATE zampora_ui_test_support PkgConfig::ZAMPORA_WEBKIT
                      GTest::gtest_main)
set_target_properties(zampora_ui_webkit_tests PROPERTIES CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_webkit_tests LABELS zampora PROPERTIES TIMEOUT 120)

add_executable(zampora_ui_view_tests tests/ui_views_test.cpp)
target_link_libraries(zampora_ui_view_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
set_target_properties(zampora_ui_view_tests PROPERTIES CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_view_tests LABELS zampora PROPERTIES TIMEOUT 60)

# The platform layer in real windows, with real pointer events through the X server.
add_executable(zampora_ui_platform_tests tests/ui_platform_test.cpp)
target_link_libraries(zampora_ui_platform_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
set_target_properties(zampora_ui_platform_tests PROPERTIES CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_platform_tests LABELS zampora PROPERTIES TIMEOUT 120)

# The tool panels against recording doubles, in real windows: one executable for every
# tests/ui_panel_*_test.cpp.
file(GLOB zmp_panel_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui_panel_*_test.cpp)
add_executable(zampora_ui_panel_tests ${zmp_panel_tests} tests/ui_panel_support.cpp)
target_link_libraries(zampora_ui_panel_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
set_target_properties(zampora_ui_panel_tests PROPERTIES CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_panel_tests LABELS zampora PROPERTIES TIMEOUT 120)

# The text editing screen on a real navigation stack, against the same doubles.
add_executable(zampora_ui_text_editor_tests tests/ui_text_editor_test.cpp
               tests/ui_panel_support.cpp)
target_link_libraries(zampora_ui_text_editor_tests PRIVATE zampora_ui_test_support
                      GTest::gtest_main)
set_target_properties(zampora_ui_text_editor_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_text_editor_tests LABELS zampora PROPERTIES TIMEOUT 120)

# The customise screen from the library's storyboard, with a scripted page or the real
# one, driven by real pointer and keyboard events.
add_executable(zampora_ui_screen_tests tests/ui_screen_test.cpp tests/ui_screen_real_test.cpp
               tests/ui_screen_share_test.cpp tests/ui_first_look_test.cpp
               tests/ui_screen_support.cpp tests/test_pictures.cpp
               tests/ui_panel_support.cpp)
target_link_libraries(zampora_ui_screen_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
target_compile_definitions(zampora_ui_screen_tests PRIVATE
  ZAMPORA_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
set_target_properties(zampora_ui_screen_tests PROPERTIES CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_screen_tests LABELS zampora PROPERTIES TIMEOUT 120)

# The same screen on a HiDPI display (two pixels per point).
add_executable(zampora_ui_scale_tests tests/ui_scale_test.cpp tests/ui_screen_support.cpp)
target_link_libraries(zampora_ui_scale_tests PRIVATE zampora_ui_test_support GTest::gtest_main)
target_compile_definitions(zampora_ui_scale_tests PRIVATE
  ZAMPORA_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
set_target_properties(zampora_ui_scale_tests PROPERTIES CROSSCOMPILING_EMULATOR ${zmp_private_display})
brennix_gtest(zampora_ui_scale_tests LABELS zampora PROPERTIES TIMEOUT 60 ENVIRONMENT GDK_SCALE=2)

# A host outside the build presents the composer through the installed headers, on a
# display of its own.
if(NOT BRENNIX_SANITIZE)
  add_test(NAME zampora_composer_install
           COMMAND ${zmp_private_display} ${PROJECT_SOURCE_DIR}/cmake/install-test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/composer_consumer
                   ${CMAKE_CURRENT_BINARY_DIR}/zampora_composer_install.work)
  set_tests_properties(zampora_composer_install PROPERTIES LABELS "install;zampora" RUN_SERIAL TRUE)
endif()

# For looking at the page over a picture in a real window (docs screenshots).
add_executable(zampora-composite-demo EXCLUDE_FROM_ALL tests/ui_composite_demo.cpp)
target_link_libraries(zampora-composite-demo PRIVATE zampora_gui_internal)
