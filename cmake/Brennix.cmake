# Build conventions shared by every deliverable.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

macro(brennix_setup_compiler)
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow=local)
  if(BRENNIX_WERROR)
    add_compile_options(-Werror)
  endif()
  if(BRENNIX_SANITIZE)
    add_compile_options(-fsanitize=${BRENNIX_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${BRENNIX_SANITIZE})
  endif()
endmacro()

# brennix_install_package(TARGET tgt PACKAGE Name INCLUDE_DIR dir [DEPENDENCIES pkg...])
# Installs a shared library, its public headers and a CMake package so that a
# host program can find_package(Name) and link Name::tgt.
function(brennix_install_package)
  cmake_parse_arguments(ARG "" "TARGET;PACKAGE;INCLUDE_DIR" "DEPENDENCIES" ${ARGN})
  install(TARGETS ${ARG_TARGET} EXPORT ${ARG_PACKAGE}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(ARG_INCLUDE_DIR)
    install(DIRECTORY ${ARG_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  set(cfgdir ${CMAKE_INSTALL_LIBDIR}/cmake/${ARG_PACKAGE})
  install(EXPORT ${ARG_PACKAGE}Targets NAMESPACE ${ARG_PACKAGE}:: DESTINATION ${cfgdir})
  set(BRENNIX_PACKAGE ${ARG_PACKAGE})
  set(BRENNIX_DEPENDENCIES ${ARG_DEPENDENCIES})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
      ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake INSTALL_DESTINATION ${cfgdir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}ConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}ConfigVersion.cmake
          DESTINATION ${cfgdir})
endfunction()

# brennix_add_install_test(NAME name CONSUMER dir)
# Installs the whole build into a scratch prefix, then configures, builds and
# runs the small host program in `dir` (a CMake project that uses find_package).
function(brennix_add_install_test)
  cmake_parse_arguments(ARG "" "NAME;CONSUMER" "" ${ARGN})
  add_test(NAME ${ARG_NAME}
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/install-test.sh ${CMAKE_BINARY_DIR}
                   ${ARG_CONSUMER} ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.work)
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS install RUN_SERIAL TRUE)
endfunction()

# brennix_gtest(target LABELS label... [PROPERTIES name value...])
# Registers each GoogleTest case of `target` as a CTest test carrying all the
# labels. (gtest_discover_tests cannot pass a list-valued property itself, so the
# labels are applied from a file CTest reads after the discovered tests.)
function(brennix_gtest target)
  cmake_parse_arguments(ARG "" "" "LABELS;PROPERTIES" ${ARGN})
  set(extra "")
  if(ARG_PROPERTIES)
    set(extra PROPERTIES ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS ${extra})
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
