# What the whole Brennix tree otherwise gives varnok (cmake/Brennix.cmake and
# the root CMakeLists.txt), for a build of varnok/ on its own: the Android and
# macOS builds configure this folder directly. Kept small; the tree's build
# does not read this file.
include(CMakePackageConfigHelpers)
include(CheckCCompilerFlag)
include(GNUInstallDirs)

set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
# The same places as in the tree: lib/libvarnok.so, lib/x86/libvarnok.so, bin/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

option(BRENNIX_WERROR "Treat compiler warnings as errors" OFF)
set(BRENNIX_SANITIZE "" CACHE STRING
    "Sanitizers for a checking build: empty, 'address,undefined' or 'thread'")
add_compile_options(-Wall -Wextra -Wpedantic)
# Clang (the NDK's, Apple's) has no -Wshadow=local.
check_c_compiler_flag(-Wshadow=local VARNOK_HAVE_WSHADOW_LOCAL)
if(VARNOK_HAVE_WSHADOW_LOCAL)
  add_compile_options(-Wshadow=local)
endif()
if(BRENNIX_WERROR)
  add_compile_options(-Werror)
endif()
if(BRENNIX_SANITIZE)
  add_compile_options(-fsanitize=${BRENNIX_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${BRENNIX_SANITIZE})
endif()

# Tests are on unless cross-compiling (an Android build cannot run them here).
if(CMAKE_CROSSCOMPILING)
  option(BUILD_TESTING "varnok: build and register the tests" OFF)
else()
  option(BUILD_TESTING "varnok: build and register the tests" ON)
endif()
if(BUILD_TESTING)
  enable_testing()
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR
      "varnok's tests need GoogleTest (Debian: libgtest-dev). Install it, or configure with "
      "-DBUILD_TESTING=OFF to build the library alone.")
  endif()
endif()

# brennix_gtest(target LABELS label... [TEST_PREFIX prefix]): each GoogleTest
# case of `target` becomes a CTest test carrying the labels.
include(GoogleTest)
function(brennix_gtest target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "LABELS;PROPERTIES" ${ARGN})
  set(extra "")
  if(ARG_TEST_PREFIX)
    list(APPEND extra TEST_PREFIX ${ARG_TEST_PREFIX})
  endif()
  if(ARG_PROPERTIES)
    list(APPEND extra PROPERTIES ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS ${extra})
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# brennix_install_package(TARGET tgt PACKAGE Name INCLUDE_DIR dir): the library,
# its headers and a CMake package (Name::tgt) that find_package(Name) loads.
function(brennix_install_package)
  cmake_parse_arguments(ARG "" "TARGET;PACKAGE;INCLUDE_DIR" "" ${ARGN})
  install(TARGETS ${ARG_TARGET} EXPORT ${ARG_PACKAGE}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${ARG_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(cfgdir ${CMAKE_INSTALL_LIBDIR}/cmake/${ARG_PACKAGE})
  install(EXPORT ${ARG_PACKAGE}Targets NAMESPACE ${ARG_PACKAGE}:: DESTINATION ${cfgdir})
  set(template ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake.in)
  file(WRITE ${template}
       "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/${ARG_PACKAGE}Targets.cmake\")\n"
       "check_required_components(${ARG_PACKAGE})\n")
  configure_package_config_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake
                                INSTALL_DESTINATION ${cfgdir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}ConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}ConfigVersion.cmake
          DESTINATION ${cfgdir})
endfunction()

# brennix_add_install_test(NAME name CONSUMER dir): installs this build into a
# scratch prefix and builds and runs the host program in `dir` against it, with
# the tree's script when this folder sits in the Brennix tree.
set(VARNOK_INSTALL_TEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../../cmake/install-test.sh)
function(brennix_add_install_test)
  cmake_parse_arguments(ARG "" "NAME;CONSUMER" "" ${ARGN})
  if(NOT EXISTS ${VARNOK_INSTALL_TEST_SCRIPT})
    message(STATUS "varnok: ${ARG_NAME} is not defined: cmake/install-test.sh of the Brennix "
                   "tree is not beside this folder")
    return()
  endif()
  add_test(NAME ${ARG_NAME}
           COMMAND ${VARNOK_INSTALL_TEST_SCRIPT} ${CMAKE_BINARY_DIR} ${ARG_CONSUMER}
                   ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.work)
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS install RUN_SERIAL TRUE)
endfunction()
