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
  TIMEOUT 300
  DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing
  PCH ${VESK_TREE_TEST_PCH})
unset(CMAKE_CROSSCOMPILING_EMULATOR)

# The planner at twice and three times the usual desktop text size, 1220 and 640 points wide, on
# an X server of its own (whose desktop settings the test publishes): no label over a control,
# room in every field.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
vesk_tests(veskapp NAME veskapp_text_size_gtk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/navigation/text_size_gtk_test.cpp
  LABELS integration
  DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing vesk_testing
  PCH ${VESK_TREE_TEST_PCH})
unset(CMAKE_CROSSCOMPILING_EMULATOR)
