# Debian packages of the whole build: `cpack -G DEB` in a build folder (docs/building.md).
# One package per install component: each library as lib<name><soversion> (the shared
# object) and lib<name>-dev (what a host builds against), each program on its own.
# Dependencies on Debian's libraries come from dpkg-shlibdeps, those between our own
# packages from the components' DEPENDS, with the exact version built together.

set(BRENNIX_DEB_MAINTAINER "Brennix packaging team <packages@brennix.invalid>"
    CACHE STRING "Maintainer field of the Debian packages (name <address>)")

# Synopsis, section and the packages of ours each package needs.
#          component            section    depends on
set(brennix_deb_packages
  "libbrennix-support1|libs|"
  "libbrennix-support-dev|libdevel|libbrennix-support1"
  "libzampora-core1|libs|libbrennix-support1"
  "libzampora-core-dev|libdevel|libzampora-core1,libbrennix-support-dev"
  "libzampora1|libs|libzampora-core1,libbrennix-support1"
  "libzampora-dev|libdevel|libzampora1,libzampora-core-dev"
  "zampora-render|graphics|libbrennix-support1"
  "zampora-composer|graphics|libzampora1,libbrennix-support1"
  "libowfirebase1|libs|libbrennix-support1"
  "libowfirebase-dev|libdevel|libowfirebase1,libbrennix-support-dev"
  "libreachability1|libs|libbrennix-support1"
  "libreachability-dev|libdevel|libreachability1,libbrennix-support-dev"
  "libvarnok|libs|"
  "libvarnok-dev|libdevel|libvarnok"
  "mirtal|utils|"
  "tallyfer|devel|libbrennix-support1")

# (lintian wants a synopsis that does not start with the package's name.)
set(brennix_deb_summary_libbrennix-support1 "Brennix support library (serial queues, notifications, logging)")
set(brennix_deb_summary_libzampora-core1 "headless core of Zampora (text over a picture, no desktop)")
set(brennix_deb_summary_libzampora1 "Zampora library that lays a passage of text over a picture")
set(brennix_deb_summary_zampora-render "headless renderer of Zampora compositions")
set(brennix_deb_summary_zampora-composer "interactive Zampora composer of text over a picture")
set(brennix_deb_summary_libowfirebase1 "OWFirebase library for accounts and records over Firebase")
set(brennix_deb_summary_libreachability1 "ReachabilityPellora network reachability monitor")
set(brennix_deb_summary_libvarnok "varnok TEA byte scrambler for a Java host")
set(brennix_deb_summary_mirtal "query tool for iOS provisioning profiles (Mirtal)")
set(brennix_deb_summary_tallyfer "desktop wizard that collects a Brennix project's support data")

set(CPACK_PACKAGE_NAME brennix)
set(CPACK_PACKAGE_VENDOR Brennix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BRENNIX_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brennix.invalid/")
# Our own shared objects, for dpkg-shlibdeps to find while it looks at the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

# The changelog every package carries, compressed as Debian wants it (no name or time
# in the gzip header, so that two builds make the same file).
set(brennix_changelog ${CMAKE_BINARY_DIR}/deb/changelog)
string(TIMESTAMP brennix_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${brennix_changelog}
"brennix (${PROJECT_VERSION}) unstable; urgency=medium

  * Packages of the Brennix deliverables, version ${PROJECT_VERSION}.

 -- ${BRENNIX_DEB_MAINTAINER}  ${brennix_changelog_date}
")
# Library packages run ldconfig through dpkg's trigger, as Debian's policy wants.
set(brennix_ldconfig_trigger ${CMAKE_BINARY_DIR}/deb/triggers)
file(WRITE ${brennix_ldconfig_trigger} "activate-noawait ldconfig\n")
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9nf ${brennix_changelog} COMMAND_ERROR_IS_FATAL ANY)
set(components "")
foreach(entry IN LISTS brennix_deb_packages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 comp)
  list(GET fields 1 section)
  list(GET fields 2 needs)
  list(APPEND components ${comp})
  string(TOUPPER "${comp}" upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${comp})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  if(DEFINED brennix_deb_summary_${comp})
    set(summary "${brennix_deb_summary_${comp}}")
  else()
    # lib<name>-dev: the development files of lib<name><soversion>.
    string(REGEX REPLACE "-dev$" "" base "${comp}")
    set(summary "Development files of ${base} (headers, CMake and pkg-config files)")
  endif()
  set(CPACK_COMPONENT_${upper}_DESCRIPTION
      "${summary}\nPart of the Brennix app-building toolchain; see the project's README for\nwhat it does and how a host program uses it.")
  if(section STREQUAL "libs")
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${brennix_ldconfig_trigger})
  endif()
  if(needs)
    string(REPLACE "," ";" needs "${needs}")
    set(CPACK_COMPONENT_${upper}_DEPENDS ${needs})
  endif()
  # One copyright file per package, as Debian's policy wants.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${brennix_changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${comp} COMPONENT ${comp})
endforeach()
set(CPACK_COMPONENTS_ALL ${components})
# What dpkg-shlibdeps cannot see: fonts for the text, and the video elements the composer
# loads by name (videoconvert, mp4mux from -good, x264enc from -ugly).
set(CPACK_DEBIAN_ZAMPORA-RENDER_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-noto-core")
set(CPACK_DEBIAN_LIBZAMPORA-CORE1_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-noto-core")
set(CPACK_DEBIAN_LIBZAMPORA1_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-noto-core")
set(CPACK_DEBIAN_ZAMPORA-COMPOSER_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly")

include(CPack)

# Makes the packages, checks them with lintian and runs the programs from them.
add_test(NAME packages.deb
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/deb-package-test.sh ${CMAKE_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/deb-test)
set_tests_properties(packages.deb PROPERTIES LABELS "install;packages" RUN_SERIAL TRUE
                     TIMEOUT 900)
