# The tests of the whole program (in tests/program/): end-to-end binaries that drive the built
# tarnwick, the libraries it needs, and its window chrome through the launcher.
#
# A test binary that drives the built tarnwick program (TARNWICK_PROGRAM names it) end to end:
# the test starts its own X server, drives the program over the automation socket and types,
# clicks, turns the wheel or resizes the window through XTest. Further arguments go to vesk_tests
# (TIMEOUT <seconds>).
function(tarnwick_e2e_binary name source)
  vesk_tests(veskapp NAME ${name}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/program/${source}
    DEPS vesk_script_protocol vesk_script_testing vesk_testing
    LABELS integration ${ARGN})
  if(NOT TARGET ${name})
    return()
  endif()
  add_dependencies(${name} tarnwick)
  target_compile_definitions(${name} PRIVATE "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
  if(NOT TARGET PkgConfig::TARNWICK_E2E_X11)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TARNWICK_E2E_X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xtst)
  endif()
  target_link_libraries(${name} PRIVATE PkgConfig::TARNWICK_E2E_X11)
endfunction()

# The tarnwick program end to end: a task planned in a list and found again after a restart, the
# menus' shortcuts, and a folder in the database's place.
tarnwick_e2e_binary(tarnwick_e2e_tests tarnwick_e2e_test.cpp)

# The program's pages in a short window: the editor, organize and servers pages scroll under the
# wheel and automation reaches the editor's last button; a long note follows its caret and passes
# the wheel to the editor.
tarnwick_e2e_binary(tarnwick_screens_e2e_tests tarnwick_screens_e2e_test.cpp)

# The program one column at a time: clicks across its rows and fields at compact widths, the stack
# driven by keys alone, and fifty switches between one column and columns over 2,000 tasks.
tarnwick_e2e_binary(tarnwick_columns_e2e_tests tarnwick_columns_e2e_test.cpp TIMEOUT 300)

# Characters typed through keys re-mapped for the press, as on-screen keyboards and typing tools
# type them, reach the planner's fields.
tarnwick_e2e_binary(tarnwick_remapped_keys_e2e_tests tarnwick_remapped_keys_e2e_test.cpp)

# The libraries the built program needs: libcrypto, libidn2, libpsl, libuuid, libwslay and libyaml
# stay out of them (each is loaded at its first call through the stand-ins of vesk_platform_crypto
# and vesk_platform_first_use).
vesk_tests(veskapp NAME tarnwick_needed_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/program/tarnwick_needed_test.cpp)
if(TARGET tarnwick_needed_tests)
  add_dependencies(tarnwick_needed_tests tarnwick)
  target_compile_definitions(tarnwick_needed_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
endif()

# The program at the widths a person gives its window, resized through the X server.
tarnwick_e2e_binary(tarnwick_widths_e2e_tests tarnwick_widths_e2e_test.cpp)
if(TARGET tarnwick_widths_e2e_tests)
  # Pictures of the compact search's popover, as PNG.
  target_link_libraries(tarnwick_widths_e2e_tests PRIVATE vesk_toolkit_gtk_testing)
endif()

# The planner's window chrome on the GTK back end through the launcher (menu button, About, the
# dark appearance, the empty panel's mark), each test process on an X server of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
vesk_tests(veskapp NAME veskapp_chrome_gtk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/program/chrome_gtk_test.cpp
  LABELS integration
  DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing vesk_testing
  PCH ${VESK_TREE_TEST_PCH})
unset(CMAKE_CROSSCOMPILING_EMULATOR)

# The program on screens smaller than its window and at scale 2, under a window manager, from a
# first start, made smaller and maximized; the title field after a refused key; the editor at a
# medium width.
tarnwick_e2e_binary(tarnwick_small_screen_e2e_tests tarnwick_small_screen_e2e_test.cpp)
if(TARGET tarnwick_small_screen_e2e_tests)
  target_link_libraries(tarnwick_small_screen_e2e_tests PRIVATE vesk_toolkit_gtk_testing)
endif()

# The window's chrome end to end: the Edit menu over the item's Title field, full screen under a
# window manager, the dark theme by name and the desktop's colour scheme. Each test process runs
# inside scripts/with-display for its private session bus, where the test plays the desktop's
# Settings portal for the program (the program itself is shown on the test's own X server).
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
tarnwick_e2e_binary(tarnwick_chrome_e2e_tests tarnwick_chrome_e2e_test.cpp)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
if(TARGET tarnwick_chrome_e2e_tests)
  # Pictures of what the X server shows (the header bar and menus besides the content), as PNG;
  # the stand-in portal.
  target_link_libraries(tarnwick_chrome_e2e_tests PRIVATE vesk_platform_drawing
    vesk_toolkit_gtk_testing)
endif()

# The planner's file after Control-Q: it holds every task alone, with no write-ahead log beside it;
# after its display went away the next start has every task typed and folds the log in.
tarnwick_e2e_binary(tarnwick_quit_e2e_tests tarnwick_quit_e2e_test.cpp)

# The program at a large desktop text size (published by the test's stand-in settings daemon) in
# windows 1220, 640 and 320 points wide: one column at a time where the text leaves no room for
# columns, fields with room for a few characters.
tarnwick_e2e_binary(tarnwick_text_size_e2e_tests tarnwick_text_size_e2e_test.cpp)
if(TARGET tarnwick_text_size_e2e_tests)
  target_link_libraries(tarnwick_text_size_e2e_tests PRIVATE vesk_toolkit_gtk_testing)
endif()

# Keys typed into the program through the X server: letters into the sidebar choose a list, a
# password typed into the connect form stays after a refused connect.
tarnwick_e2e_binary(tarnwick_typing_e2e_tests tarnwick_typing_e2e_test.cpp)

# The program under a Wayland compositor (weston's headless back end, skipped without weston):
# the first window leaves room for the desktop's panels, which Wayland does not tell of.
tarnwick_e2e_binary(tarnwick_wayland_e2e_tests tarnwick_wayland_e2e_test.cpp)

# The program one column at a time: titles typed one after the other into the quick capture make
# a task each, and an item opened with a click leaves its title alone.
tarnwick_e2e_binary(tarnwick_capture_e2e_tests tarnwick_capture_e2e_test.cpp)
if(TARGET tarnwick_capture_e2e_tests)
  # The header bar's pictures, read from the X server.
  target_link_libraries(tarnwick_capture_e2e_tests PRIVATE vesk_toolkit_gtk_testing)
endif()

# The servers page: a refused connect said by the form, the address and user name kept across
# leaving the page.
tarnwick_e2e_binary(tarnwick_servers_e2e_tests tarnwick_servers_e2e_test.cpp)

# A task's row opened on its leading action by two steps of a touchpad's scrolling.
tarnwick_e2e_binary(tarnwick_swipe_e2e_tests tarnwick_swipe_e2e_test.cpp)
if(TARGET tarnwick_swipe_e2e_tests)
  target_link_libraries(tarnwick_swipe_e2e_tests PRIVATE vesk_toolkit_gtk_testing)
endif()
