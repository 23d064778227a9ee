# The navigation shell on the GTK back end through the launcher, each test process on an X server
# of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
vesk_tests(veskapp NAME veskapp_shell_gtk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/navigation/shell_gtk_test.cpp
  LABELS integration
  DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing
  PCH ${VESK_TREE_TEST_PCH})
unset(CMAKE_CROSSCOMPILING_EMULATOR)

# The shell switching between one column and columns fifty times, on an X server of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
vesk_tests(veskapp NAME veskapp_switch_gtk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/navigation/switch_gtk_test.cpp
  LABELS integration
  DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing
  PCH ${VESK_TREE_TEST_PCH})
unset(CMAKE_CROSSCOMPILING_EMULATOR)
