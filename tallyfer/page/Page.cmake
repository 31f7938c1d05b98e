# Builds the wizard page with Vite and compiles its dist/ folder into a GResource
# bundle for the program. Included from the deliverable's CMakeLists.
find_program(TALLYFER_NPM npm REQUIRED)
find_program(TALLYFER_NODE node REQUIRED)
find_program(TALLYFER_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(page_src ${CMAKE_CURRENT_SOURCE_DIR}/page)
set(page_bin ${CMAKE_CURRENT_BINARY_DIR}/page)
set(page_dist ${page_bin}/dist)

# node_modules is not kept in git: install exactly what the lock file says.
add_custom_command(
  OUTPUT ${page_bin}/npm-ci.stamp
  COMMAND ${TALLYFER_NPM} ci --no-audit --no-fund --loglevel=error --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${page_bin}/npm-ci.stamp
  WORKING_DIRECTORY ${page_src}
  DEPENDS ${page_src}/package.json ${page_src}/package-lock.json
  COMMENT "Installing the page's npm packages"
  VERBATIM)

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
  ${page_src}/src/*
  ${page_src}/public/*
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/runtime/*)

add_custom_command(
  OUTPUT ${page_bin}/page_resources.c
  COMMAND ${TALLYFER_NODE} node_modules/vite/bin/vite.js build --logLevel error
          --outDir ${page_dist} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -DDIST=${page_dist} -DPREFIX=/com/brennix/tallyfer/page
          -DOUTPUT=${page_bin}/page.gresource.xml -P ${page_src}/gresource.cmake
  COMMAND ${TALLYFER_GLIB_COMPILE_RESOURCES} --sourcedir=${page_dist} --generate-source
          --target=${page_bin}/page_resources.c ${page_bin}/page.gresource.xml
  WORKING_DIRECTORY ${page_src}
  DEPENDS ${page_bin}/npm-ci.stamp ${page_sources} ${page_src}/index.html
          ${page_src}/vite.config.js ${page_src}/gresource.cmake
  COMMENT "Building the wizard page"
  VERBATIM)

add_library(tallyfer_page_bundle OBJECT ${page_bin}/page_resources.c)
target_link_libraries(tallyfer_page_bundle PRIVATE PkgConfig::WEBKIT)
# Generated code: not ours to keep warning-free.
set_source_files_properties(${page_bin}/page_resources.c PROPERTIES COMPILE_OPTIONS "-w")

add_executable(tallyfer ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tallyfer PRIVATE tallyfer_service tallyfer_shell tallyfer_page_bundle)
brennix_install_program(tallyfer)

add_test(NAME tallyfer.page.vitest
  COMMAND ${TALLYFER_NODE} node_modules/vitest/vitest.mjs run --reporter=dot
  WORKING_DIRECTORY ${page_src})
set_tests_properties(tallyfer.page.vitest PROPERTIES LABELS tallyfer TIMEOUT 180)

add_executable(tallyfer_shell_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell_test.cpp)
target_link_libraries(tallyfer_shell_test PRIVATE tallyfer_shell tallyfer_page_bundle GTest::gtest_main)
brennix_gtest(tallyfer_shell_test TEST_PREFIX "tallyfer." LABELS tallyfer PROPERTIES TIMEOUT 60)

# End to end: the real program in a real WebKit view, driven by WebKitWebDriver and
# by pointer and keyboard events through the X server. Each suite runs on a display
# of its own (scripts/with-display.sh), so it never depends on the caller's DISPLAY;
# a suite that cannot run reports itself skipped (exit status 77).
add_library(tallyfer_e2e_slow_open MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/slow_open.c)
target_link_libraries(tallyfer_e2e_slow_open PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tallyfer tallyfer_e2e_slow_open)
foreach(suite test_wizard.ProjectGiven test_wizard.NoFolderGiven test_wizard.WindowAndMenu
        test_wizard.NoProjectInFolder test_wizard.DarkTheme test_wizard.StartupFailure
        test_wizard.ClosingWhileCounting test_upload.UploadSucceeds test_upload.UploadFails
        test_upload.ClosingWhileUploading)
  string(REGEX REPLACE "^[a-z_]+\\." "" name ${suite})
  add_test(NAME tallyfer.e2e.${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh
            /usr/bin/python3 run_suite.py ${suite}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(tallyfer.e2e.${name} PROPERTIES
    LABELS tallyfer TIMEOUT 240 SKIP_RETURN_CODE 77 RESOURCE_LOCK tallyfer_e2e
    ENVIRONMENT "TALLYFER_BIN=$<TARGET_FILE:tallyfer>;TALLYFER_SLOW_OPEN=$<TARGET_FILE:tallyfer_e2e_slow_open>;PYTHONDONTWRITEBYTECODE=1")
endforeach()

add_test(NAME tallyfer.e2e_runner COMMAND /usr/bin/python3 -m unittest -v test_run_suite
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
set_tests_properties(tallyfer.e2e_runner PROPERTIES LABELS tallyfer TIMEOUT 60
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
