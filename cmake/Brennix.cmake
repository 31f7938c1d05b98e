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

# brennix_install_package(TARGET tgt PACKAGE Name [INCLUDE_DIR dir [INCLUDE_EXCLUDE file...]]
#                         [INCLUDE_FILES file...] [DEPENDENCIES pkg...])
# Installs a shared library, its public headers, a CMake package (so that a host
# program can find_package(Name) and link Name::tgt, or the target's EXPORT_NAME) and a
# pkg-config file named after the library (libtgt.so: tgt.pc). Headers come from a
# folder (less the file names excluded), or one by one when another package installs
# the rest of that folder.
function(brennix_install_package)
  cmake_parse_arguments(ARG "" "TARGET;PACKAGE;INCLUDE_DIR"
                        "DEPENDENCIES;INCLUDE_EXCLUDE;INCLUDE_FILES" ${ARGN})
  # The public headers are C++20; a host that links the target gets the standard
  # with it instead of having to know. (A library linked as C has C headers.)
  get_target_property(lang ${ARG_TARGET} LINKER_LANGUAGE)
  if(NOT lang STREQUAL "C")
    target_compile_features(${ARG_TARGET} PUBLIC cxx_std_20)
  endif()
  # The shared object goes with the run-time component, everything a host builds
  # against (headers, the unversioned link name, CMake and pkg-config files) with the
  # development one: the two Debian packages of each library.
  brennix_library_components(${ARG_TARGET} runtime dev)
  install(TARGETS ${ARG_TARGET} EXPORT ${ARG_PACKAGE}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${runtime}
                  NAMELINK_COMPONENT ${dev}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${dev}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${runtime}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(ARG_INCLUDE_DIR)
    set(excluded "")
    foreach(file IN LISTS ARG_INCLUDE_EXCLUDE)
      list(APPEND excluded PATTERN ${file} EXCLUDE)
    endforeach()
    install(DIRECTORY ${ARG_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
            COMPONENT ${dev} ${excluded})
  endif()
  foreach(file IN LISTS ARG_INCLUDE_FILES)
    # Kept in their folder below the include root (zampora/composer.h).
    cmake_path(GET file PARENT_PATH folder)
    cmake_path(GET folder FILENAME folder)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT ${dev})
  endforeach()
  set(cfgdir ${CMAKE_INSTALL_LIBDIR}/cmake/${ARG_PACKAGE})
  install(EXPORT ${ARG_PACKAGE}Targets NAMESPACE ${ARG_PACKAGE}:: DESTINATION ${cfgdir}
          COMPONENT ${dev})
  set(BRENNIX_PACKAGE ${ARG_PACKAGE})
  set(BRENNIX_DEPENDENCIES ${ARG_DEPENDENCIES})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
      ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake INSTALL_DESTINATION ${cfgdir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}ConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PACKAGE}ConfigVersion.cmake
          DESTINATION ${cfgdir} COMPONENT ${dev})
  brennix_install_pkgconfig(${ARG_TARGET} "${ARG_DEPENDENCIES}")
endfunction()

# The pkg-config file of an installed library. It finds the installation from its
# own place (${pcfiledir}), so that `cmake --install --prefix` anywhere works.
# The CMake package dependencies map to pkg-config modules; Threads is a flag. (The
# C++ headers need -std=c++20 or later, which the host chooses.)
function(brennix_install_pkgconfig target dependencies)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH up /root/${pcdir} /root)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(requires "")
  set(libs "")
  foreach(dep IN LISTS dependencies)
    if(dep STREQUAL "BrennixSupport")
      list(APPEND requires brennix_support)
    elseif(dep STREQUAL "nlohmann_json")
      list(APPEND requires nlohmann_json)
    elseif(dep STREQUAL "ZamporaCore")
      list(APPEND requires zampora-core)
    elseif(dep STREQUAL "Threads")
      string(APPEND libs " -pthread")
    else()
      message(FATAL_ERROR "brennix_install_pkgconfig: no pkg-config module known for ${dep}")
    endif()
  endforeach()
  list(JOIN requires ", " requires)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc CONTENT
"prefix=\${pcfiledir}/${up}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${name}
Description: Brennix ${name} library
Version: ${PROJECT_VERSION}
Requires: ${requires}
Cflags: -I\${includedir}
Libs: -L\${libdir} -l${name}${libs}
")
  brennix_library_components(${target} runtime dev)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${pcdir} COMPONENT ${dev})
endfunction()

# brennix_install_program(target)
# Installs a program and lets it answer --version with the project's version
# (BRENNIX_VERSION in its sources).
function(brennix_install_program target)
  target_compile_definitions(${target} PRIVATE BRENNIX_VERSION="${PROJECT_VERSION}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${target})
endfunction()

# brennix_library_components(target runtime_var dev_var)
# The install components of a library, named as its Debian packages are: lib<name><soversion>
# for the shared object (lib<name> without a soversion) and lib<name>-dev for the rest.
# Debian package names have no underscores, so libbrennix_support becomes libbrennix-support1.
function(brennix_library_components target runtime_var dev_var)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  string(REPLACE "_" "-" name "${name}")
  get_target_property(soversion ${target} SOVERSION)
  if(NOT soversion)
    set(soversion "")
  endif()
  set(${runtime_var} lib${name}${soversion} PARENT_SCOPE)
  set(${dev_var} lib${name}-dev PARENT_SCOPE)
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

# brennix_gtest(target LABELS label... [TEST_PREFIX prefix] [TEST_FILTER pattern]
#               [PROPERTIES name value...])
# Registers each GoogleTest case of `target` (those matching the GoogleTest filter
# `pattern` when given) as a CTest test carrying all the labels; every GoogleTest
# program of the tree is registered through here.
# (gtest_discover_tests cannot pass a list-valued property itself, so the labels
# are applied from a file CTest reads after the discovered tests.)
function(brennix_gtest target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX;TEST_FILTER" "LABELS;PROPERTIES" ${ARGN})
  set(extra "")
  if(ARG_TEST_PREFIX)
    list(APPEND extra TEST_PREFIX ${ARG_TEST_PREFIX})
  endif()
  if(ARG_TEST_FILTER)
    list(APPEND extra TEST_FILTER ${ARG_TEST_FILTER})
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
