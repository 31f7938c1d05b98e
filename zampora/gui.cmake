# The composer's user-interface layers: the platform stand-ins on GTK 4 and WebKitGTK,
# the picture views, the panel kit, the tool panels and the screens, and the full
# library `zampora` made of them on top of the headless core. Included from
# CMakeLists.txt, and only when the build has a user interface (sanitizer builds leave
# it out).
if(NOT BRENNIX_WITH_GUI)
  return()
endif()
pkg_check_modules(ZAMPORA_GUI REQUIRED IMPORTED_TARGET
  gtkmm-4.0 libcurl gio-2.0 gdk-pixbuf-2.0 cairo)
# WebKit only for the module that draws the composer's page (libzampora-webkit, below).
pkg_check_modules(ZAMPORA_WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
find_program(NPM npm REQUIRED)

# --- resource bundle ---------------------------------------------------------
set(ZAMPORA_BUNDLE_ID "com.brennix.Zampora")
string(REPLACE "." "/" ZAMPORA_BUNDLE_PATH "/${ZAMPORA_BUNDLE_ID}")
set(zmp_res_src ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(zmp_res_dir ${CMAKE_CURRENT_BINARY_DIR}/bundle)
set(zmp_npm_dir ${CMAKE_CURRENT_BINARY_DIR}/npm)

# jQuery comes from the npm package pinned by the lock file, fetched at build time.
add_custom_command(
  OUTPUT ${zmp_res_dir}/jquery-3.2.1.min.js
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zmp_npm_dir} ${zmp_res_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${zmp_res_src}/package.json ${zmp_res_src}/package-lock.json
          ${zmp_npm_dir}/
  COMMAND ${NPM} ci --prefix ${zmp_npm_dir} --ignore-scripts --no-audit --no-fund
          --loglevel=error
  COMMAND ${CMAKE_COMMAND} -DFILE=${zmp_npm_dir}/node_modules/jquery/dist/jquery.min.js
          -DVERSION=3.2.1 -P ${zmp_res_src}/check_jquery.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${zmp_npm_dir}/node_modules/jquery/dist/jquery.min.js
          ${zmp_res_dir}/jquery-3.2.1.min.js
  DEPENDS ${zmp_res_src}/package.json ${zmp_res_src}/package-lock.json
          ${zmp_res_src}/check_jquery.cmake
  COMMENT "Fetching jQuery 3.2.1 (npm ci)"
  VERBATIM)

add_executable(zampora-draw-icons resources/draw_icons.cpp)
target_link_libraries(zampora-draw-icons PRIVATE PkgConfig::ZAMPORA_GUI m)
# The icons draw_icons.cpp draws, one PNG each; the bundle's file list comes from here.
set(zmp_icon_names
  ic_image ic_video ic_done
  ic_tool_image ic_tool_font ic_tool_font_size ic_tool_color ic_tool_alignment
  ic_tool_word_color ic_tool_extras ic_tool_reference ic_tool_filter ic_tool_shadow
  ic_save ic_share ic_rotate
  ic_close ic_align_left ic_align_center ic_align_right ic_bold ic_italic ic_lowercase
  ic_uppercase ic_shadow_none ic_shadow ic_glow ic_photo_library)
set(zmp_icons "")
set(ZAMPORA_ICON_FILES "")
foreach(icon ${zmp_icon_names})
  list(APPEND zmp_icons ${zmp_res_dir}/${icon}.png)
  string(APPEND ZAMPORA_ICON_FILES "    <file>${icon}.png</file>\n")
endforeach()
add_custom_command(
  OUTPUT ${zmp_icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zmp_res_dir}
  COMMAND zampora-draw-icons ${zmp_res_dir} ${zmp_icon_names}
  DEPENDS zampora-draw-icons
  COMMENT "Drawing the composer's icons"
  VERBATIM)

add_custom_command(
  OUTPUT ${zmp_res_dir}/composite.html
  COMMAND ${CMAKE_COMMAND} -E copy ${zmp_res_src}/composite.html ${zmp_res_dir}/composite.html
  DEPENDS ${zmp_res_src}/composite.html
  VERBATIM)

# Layout files (.ui) in resources/ go into the bundle under their own names.
file(GLOB zmp_layouts CONFIGURE_DEPENDS ${zmp_res_src}/*.ui)
set(ZAMPORA_LAYOUT_FILES "")
set(zmp_layout_outputs "")
foreach(layout ${zmp_layouts})
  get_filename_component(layout_name ${layout} NAME)
  string(APPEND ZAMPORA_LAYOUT_FILES "    <file preprocess=\"xml-stripblanks\">${layout_name}</file>\n")
  add_custom_command(
    OUTPUT ${zmp_res_dir}/${layout_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${layout} ${zmp_res_dir}/${layout_name}
    DEPENDS ${layout}
    VERBATIM)
  list(APPEND zmp_layout_outputs ${zmp_res_dir}/${layout_name})
endforeach()
configure_file(resources/zampora.gresource.xml.in ${CMAKE_CURRENT_BINARY_DIR}/zampora.gresource.xml
               @ONLY)

set(zmp_resources_c ${CMAKE_CURRENT_BINARY_DIR}/zampora_resources.c)
add_custom_command(
  OUTPUT ${zmp_resources_c}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${zmp_res_dir} --generate-source
          --c-name=zampora_bundle --target=${zmp_resources_c}
          ${CMAKE_CURRENT_BINARY_DIR}/zampora.gresource.xml
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/zampora.gresource.xml ${zmp_res_dir}/composite.html
          ${zmp_res_dir}/jquery-3.2.1.min.js ${zmp_icons} ${zmp_layout_outputs}
  COMMENT "Compiling the composer's resource bundle"
  VERBATIM)
# Generated C: keep the strict warnings for our own code only.
set_source_files_properties(${zmp_resources_c} PROPERTIES COMPILE_OPTIONS "-w")

# --- layers ------------------------------------------------------------------
# What of picture/ only the screens use: decoding from bytes through gdk-pixbuf, linked
# (the core loads it only for the pictures that need it).
add_library(zmp_picture_gui OBJECT picture/image_decode.cpp)
zampora_layer(zmp_picture_gui picture)
target_link_libraries(zmp_picture_gui PUBLIC zmp_picture PRIVATE PkgConfig::ZAMPORA_GUI)

add_library(zmp_platform OBJECT
  platform/main_queue.cpp
  platform/bundle.cpp
  platform/view.cpp
  platform/image_view.cpp
  platform/button.cpp
  platform/view_controller.cpp
  platform/slider.cpp
  platform/scroll_view.cpp
  platform/gestures.cpp
  platform/layout.cpp
  platform/cell_list.cpp
  platform/storyboard.cpp
  platform/table_view.cpp
  platform/collection_view.cpp
  platform/web_view.cpp
  platform/application.cpp
  platform/life.cpp
  platform/photo_album.cpp
  platform/share_sheet.cpp)
zampora_layer(zmp_platform platform)
target_link_libraries(zmp_platform PUBLIC zmp_picture_gui PkgConfig::ZAMPORA_GUI brennix_support
                      ${CMAKE_DL_LIBS})

add_library(zmp_views OBJECT views/url_loader.cpp views/cached_image_view.cpp)
zampora_layer(zmp_views views)
target_link_libraries(zmp_views PUBLIC zmp_platform zmp_config)

# The panel kit: what the tool panels and the screens that hold them both build on.
add_library(zmp_kit OBJECT kit/theme_style.cpp kit/base_panel_view.cpp)
zampora_layer(zmp_kit kit)
target_link_libraries(zmp_kit PUBLIC zmp_platform zmp_config)

file(GLOB zmp_panel_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/panels/*.cpp)
add_library(zmp_panels OBJECT ${zmp_panel_sources})
zampora_layer(zmp_panels panels)
target_link_libraries(zmp_panels PUBLIC zmp_kit zmp_views zmp_render)

file(GLOB zmp_screen_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/screen/*.cpp)
add_library(zmp_screen OBJECT ${zmp_screen_sources})
zampora_layer(zmp_screen screen)
target_link_libraries(zmp_screen PUBLIC zmp_panels)

set(zampora_gui_layers zmp_picture_gui zmp_platform zmp_views zmp_kit zmp_panels zmp_screen)

# The full library: the headless core and the composer's user interface.
add_library(zampora SHARED ${zmp_resources_c})
add_library(Zampora::zampora ALIAS zampora)
target_link_libraries(zampora PUBLIC zampora_core PRIVATE ${zampora_gui_layers})
target_include_directories(zampora PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The installed library finds libzampora-core and libbrennix_support beside itself.
set_target_properties(zampora PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1
                      INSTALL_RPATH "$ORIGIN")
brennix_install_package(TARGET zampora PACKAGE Zampora DEPENDENCIES ZamporaCore
                        INCLUDE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/zampora/composer.h
                                      ${CMAKE_CURRENT_SOURCE_DIR}/include/zampora/text_editor.h)

# WebKit and what it brings take the dynamic loader longer than the rest of the composer
# together, and the composer's first frame needs none of it: the WebKit side of the web
# views is a module of its own, which the library loads when its first web view starts
# (platform/web_engine.h): zampora/libzampora-webkit.so in the library's folder, a
# private folder as a module without a soname should have.
add_library(zampora_webkit MODULE platform/webkit_engine.cpp)
set_target_properties(zampora_webkit PROPERTIES OUTPUT_NAME zampora-webkit
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/zampora
                      INSTALL_RPATH "$ORIGIN/..")
target_include_directories(zampora_webkit PRIVATE
  $<TARGET_PROPERTY:zmp_platform,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(zampora_webkit PRIVATE zampora brennix_support PkgConfig::ZAMPORA_GUI
                      PkgConfig::ZAMPORA_WEBKIT)
brennix_library_components(zampora runtime_component dev_component)
install(TARGETS zampora_webkit LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zampora
        COMPONENT ${runtime_component})

# The layers' headers for the programs, tests and benchmarks built on the library.
add_library(zampora_gui_internal INTERFACE)
foreach(layer ${zampora_core_layers} ${zampora_gui_layers})
  # Their headers and what those need, not their objects: those are in libzampora.
  target_include_directories(zampora_gui_internal INTERFACE
    $<TARGET_PROPERTY:${layer},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
target_link_libraries(zampora_gui_internal INTERFACE zampora brennix_support
                      PkgConfig::ZAMPORA_GUI PkgConfig::ZAMPORA_DEPS)
# What links the library gets the module built too.
add_dependencies(zampora_gui_internal zampora_webkit)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  include(tests/ui_tests.cmake)
endif()

# The composer program (video maker and the like).
add_subdirectory(composer)
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  add_subdirectory(tests/e2e)
endif()
