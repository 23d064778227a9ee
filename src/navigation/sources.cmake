# Navigation: the content column with the item lists of the views, the smart view table and the
# row helpers. Its element ids are declared in a library of their own that the planner library
# links, so that every binary keeps them.
include(${CMAKE_CURRENT_LIST_DIR}/../resources/resources.cmake)

add_library(veskapp_navigation_ids STATIC)
target_include_directories(veskapp_navigation_ids PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(veskapp_navigation_ids PUBLIC vesk_core PRIVATE vesk_warnings)
vesk_element_ids(veskapp_navigation_ids PACKAGE "tarnwick" VERSION "1.0.2"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/element_ids.cpp)

list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/smart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/middle.cpp)
list(APPEND VESKAPP_DEPS veskapp_navigation_ids vesk_pieces vesk_core fmt::fmt)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/navigation/middle_test.cpp)

# The tests run on the recording back end with the core's tree and queue fixtures; the item
# list's row menu is also checked on the GTK back end, each test process on an X server of its own.
function(veskapp_navigation_tests_ready)
  if(TARGET veskapp_tests)
    target_link_libraries(veskapp_tests PRIVATE vesk_testing)
    target_include_directories(veskapp_tests PRIVATE ${PROJECT_SOURCE_DIR}/vesk-core/tests)
  endif()
  if(TARGET veskapp AND TARGET vesk_toolkit_gtk_testing)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
    vesk_tests(veskapp NAME veskapp_list_gtk_tests
      SOURCES ${PROJECT_SOURCE_DIR}/src/tests/navigation/middle_gtk_test.cpp
      LABELS integration
      DEPS vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing)
  endif()
endfunction()
cmake_language(DEFER CALL veskapp_navigation_tests_ready)

# The navigation shell: the main window's host with the sidebar of smart views, lists under their
# groups, tags and tools, the content and detail columns and the status line; the sidebar's counts,
# lists and tags kept change by change. Its element id ("nav") is declared in a library of its own.
add_library(veskapp_shell_ids STATIC)
target_include_directories(veskapp_shell_ids PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(veskapp_shell_ids PUBLIC vesk_core PRIVATE vesk_warnings)
vesk_element_ids(veskapp_shell_ids PACKAGE "tarnwick" VERSION "1.0.2"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_ids.cpp)

list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sidebar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.cpp)
list(APPEND VESKAPP_DEPS veskapp_shell_ids vesk_piece_settings vesk_localization)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/navigation/sidebar_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/navigation/shell_test.cpp)
