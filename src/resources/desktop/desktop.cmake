# The planner as a desktop application: its desktop entry, AppStream metainfo and icon under the
# application id "app.tarnwick.Tarnwick". The icon's PNG sizes are drawn from its SVG with
# rsvg-convert into icons/hicolor/ beside the tarnwick program, where the running program finds it
# from the build tree. `cmake --install <build> --prefix <prefix>` installs
#   lib/tarnwick/        the program with the folders it reads beside it (vectors/, assets/)
#   bin/tarnwick         a link to it
#   share/applications/  the desktop entry (Exec names <prefix>/bin/tarnwick)
#   share/metainfo/      the metainfo
#   share/icons/hicolor/ the icon at 16 … 512 pixels and scalable
include(GNUInstallDirs)

set(tarnwick_app_id app.tarnwick.Tarnwick)
set(tarnwick_desktop_source ${CMAKE_CURRENT_LIST_DIR})
set(tarnwick_icon_svg ${tarnwick_desktop_source}/${tarnwick_app_id}.svg)
set(tarnwick_icon_root ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(tarnwick_icon_sizes 16 22 24 32 48 64 128 256 512)

find_program(TARNWICK_RSVG_CONVERT rsvg-convert)
set(tarnwick_icon_files ${tarnwick_icon_root}/scalable/apps/${tarnwick_app_id}.svg)
add_custom_command(
  OUTPUT ${tarnwick_icon_root}/scalable/apps/${tarnwick_app_id}.svg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tarnwick_icon_root}/scalable/apps
  COMMAND ${CMAKE_COMMAND} -E copy ${tarnwick_icon_svg} ${tarnwick_icon_root}/scalable/apps/
  DEPENDS ${tarnwick_icon_svg}
  VERBATIM)
if(TARNWICK_RSVG_CONVERT)
  foreach(size IN LISTS tarnwick_icon_sizes)
    set(folder ${tarnwick_icon_root}/${size}x${size}/apps)
    add_custom_command(
      OUTPUT ${folder}/${tarnwick_app_id}.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${TARNWICK_RSVG_CONVERT} -w ${size} -h ${size} -o ${folder}/${tarnwick_app_id}.png
              ${tarnwick_icon_svg}
      DEPENDS ${tarnwick_icon_svg}
      VERBATIM)
    list(APPEND tarnwick_icon_files ${folder}/${tarnwick_app_id}.png)
  endforeach()
else()
  message(WARNING "rsvg-convert is missing (scripts/setup installs librsvg2-bin): the planner's "
                  "icon is built as SVG only")
endif()
add_custom_target(tarnwick_icons DEPENDS ${tarnwick_icon_files})
add_dependencies(tarnwick tarnwick_icons)

install(TARGETS tarnwick RUNTIME DESTINATION lib/tarnwick)
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/vectors ${CMAKE_CURRENT_BINARY_DIR}/assets
        DESTINATION lib/tarnwick
        PATTERN "*.stamp" EXCLUDE)
install(DIRECTORY ${tarnwick_icon_root} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${tarnwick_desktop_source}/${tarnwick_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The link and the entry name the prefix given at install time (`--prefix`), without DESTDIR.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(root \"\$ENV{DESTDIR}\${prefix}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../lib/tarnwick/tarnwick\"
       \"\${root}/${CMAKE_INSTALL_BINDIR}/tarnwick\" SYMBOLIC)
  set(TARNWICK_EXEC \"\${prefix}/${CMAKE_INSTALL_BINDIR}/tarnwick\")
  configure_file(\"${tarnwick_desktop_source}/${tarnwick_app_id}.desktop.in\"
                 \"\${root}/${CMAKE_INSTALL_DATADIR}/applications/${tarnwick_app_id}.desktop\"
                 @ONLY)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_DATADIR}/applications/${tarnwick_app_id}.desktop\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${root}/${CMAKE_INSTALL_BINDIR}/tarnwick\"
       \"\${root}/${CMAKE_INSTALL_DATADIR}/applications/${tarnwick_app_id}.desktop\")
")

if(VESK_BUILD_TESTS)
  # An install into a fresh prefix gives an entry and metainfo that Debian's validators accept,
  # the icon at every size, and a program that runs from there with the icon on its window.
  add_test(NAME tarnwick_desktop_install
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display
                   ${tarnwick_desktop_source}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND})
  set_tests_properties(tarnwick_desktop_install PROPERTIES LABELS "integration" TIMEOUT 120)
endif()
