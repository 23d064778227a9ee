# The tarnwick program end to end: the test starts its own X server and drives the program over
# the automation socket.
vesk_tests(veskapp NAME tarnwick_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/tarnwick_e2e_test.cpp
  DEPS vesk_script_protocol vesk_script_testing
  LABELS integration)
if(TARGET tarnwick_e2e_tests)
  add_dependencies(tarnwick_e2e_tests tarnwick)
  target_compile_definitions(tarnwick_e2e_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
endif()
# The test types the menus' shortcuts into the program's window through XTest.
if(TARGET tarnwick_e2e_tests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TARNWICK_E2E_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(tarnwick_e2e_tests PRIVATE PkgConfig::TARNWICK_E2E_X11)
endif()

# The program's pages in a short window: the editor, organize and servers pages scroll under the
# wheel (typed through XTest) and automation reaches the editor's last button.
vesk_tests(veskapp NAME tarnwick_screens_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/tarnwick_screens_e2e_test.cpp
  DEPS vesk_script_protocol vesk_script_testing vesk_testing
  LABELS integration)
if(TARGET tarnwick_screens_e2e_tests)
  add_dependencies(tarnwick_screens_e2e_tests tarnwick)
  target_compile_definitions(tarnwick_screens_e2e_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TARNWICK_SCREENS_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(tarnwick_screens_e2e_tests PRIVATE PkgConfig::TARNWICK_SCREENS_X11)
endif()

# The libraries the built program needs: libcrypto, libidn2, libpsl, libuuid, libwslay and libyaml
# stay out of them (each is loaded at its first call through the stand-ins of vesk_platform_crypto
# and vesk_platform_first_use).
vesk_tests(veskapp NAME tarnwick_needed_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/tarnwick_needed_test.cpp)
if(TARGET tarnwick_needed_tests)
  add_dependencies(tarnwick_needed_tests tarnwick)
  target_compile_definitions(tarnwick_needed_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
endif()

# The program at the widths a person gives its window: the test starts its own X server, resizes
# the program's window through it and drives the program over the automation socket.
vesk_tests(veskapp NAME tarnwick_widths_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/tarnwick_widths_e2e_test.cpp
  DEPS vesk_script_protocol vesk_script_testing vesk_testing
  LABELS integration)
if(TARGET tarnwick_widths_e2e_tests)
  add_dependencies(tarnwick_widths_e2e_tests tarnwick)
  target_compile_definitions(tarnwick_widths_e2e_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TARNWICK_WIDTHS_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(tarnwick_widths_e2e_tests PRIVATE PkgConfig::TARNWICK_WIDTHS_X11)
endif()

# The planner's window chrome on the GTK back end through the launcher (menu button, About, the
# dark appearance, the empty panel's mark), each test process on an X server of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
vesk_tests(veskapp NAME veskapp_chrome_gtk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/chrome_gtk_test.cpp
  LABELS integration
  DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing vesk_testing
  PCH ${VESK_TREE_TEST_PCH})
unset(CMAKE_CROSSCOMPILING_EMULATOR)
