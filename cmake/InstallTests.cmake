# What a user gets from `cmake --install`: the programs and libraries where the README
# says, and every README example built and run against them as an outside host would.
# (Included last by the top-level CMakeLists, once every deliverable is defined.)
if(BRENNIX_SANITIZE)
  return()
endif()

set(brennix_install_work ${CMAKE_BINARY_DIR}/install-check)
add_test(NAME install.prefix
         COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${brennix_install_work}/prefix)
add_test(NAME install.prefix_cleanup
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${brennix_install_work}/prefix)
set_tests_properties(install.prefix PROPERTIES FIXTURES_SETUP brennix_prefix LABELS "install;readme")
set_tests_properties(install.prefix_cleanup PROPERTIES FIXTURES_CLEANUP brennix_prefix
                     LABELS "install;readme")

set(programs mirtal zampora-render)
if(BRENNIX_WITH_GUI)
  list(APPEND programs zampora-composer tallyfer)
endif()
set(lib ${CMAKE_INSTALL_LIBDIR})
set(files ${lib}/cmake/Zampora/ZamporaConfig.cmake
          ${lib}/cmake/ZamporaCore/ZamporaCoreConfig.cmake
          ${lib}/cmake/OWFirebase/OWFirebaseConfig.cmake
          ${lib}/cmake/ReachabilityPellora/ReachabilityPelloraConfig.cmake
          ${lib}/cmake/Varnok/VarnokConfig.cmake ${lib}/cmake/BrennixSupport/BrennixSupportConfig.cmake)
if(TARGET varnok_x86)
  list(APPEND files ${lib}/x86/libvarnok.so)
endif()
add_test(NAME install.layout
         COMMAND ${PROJECT_SOURCE_DIR}/cmake/install-layout-test.sh ${brennix_install_work}/prefix
                 ${PROJECT_VERSION} "${programs}"
                 "zampora;zampora-core;owfirebase;reachability;varnok;brennix_support" ${files})
set_tests_properties(install.layout PROPERTIES FIXTURES_REQUIRED brennix_prefix LABELS install
                     ENVIRONMENT BRENNIX_LIBDIR=${lib})

# Programs run from the build tree, as the README shows, load no library from the folder
# the user stands in.
add_test(NAME build.runpath
         COMMAND ${PROJECT_SOURCE_DIR}/cmake/runpath-test.sh ${CMAKE_BINARY_DIR} "${programs}")
set_tests_properties(build.runpath PROPERTIES LABELS install)

# One test per README example, found from its marker line.
set(readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
file(STRINGS ${readme} markers REGEX "^<!-- example ")
foreach(marker IN LISTS markers)
  string(REGEX REPLACE "^<!-- example ([^ ]+) .*" "\\1" name "${marker}")
  add_test(NAME readme.${name}
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/readme-example.sh ${readme}
                   ${brennix_install_work}/prefix ${brennix_install_work}/readme-${name} ${name})
  set_tests_properties(readme.${name} PROPERTIES FIXTURES_REQUIRED brennix_prefix
                       LABELS "install;readme" TIMEOUT 300 ENVIRONMENT BRENNIX_LIBDIR=${lib})
endforeach()
