# The item editor: the detail column's form of the selected task or note, and the list, group and
# colour pickers the organize page reuses. Its element ids are declared in a library of their own
# that the planner library links, so that every binary keeps them.
include(${CMAKE_CURRENT_LIST_DIR}/../resources/resources.cmake)

add_library(veskapp_editor_ids STATIC)
target_include_directories(veskapp_editor_ids PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(veskapp_editor_ids PUBLIC vesk_core PRIVATE vesk_warnings)
vesk_element_ids(veskapp_editor_ids PACKAGE "tarnwick" VERSION "1.0.2"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/element_ids.cpp)

list(APPEND VESKAPP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor.cpp)
list(APPEND VESKAPP_DEPS veskapp_editor_ids vesk_pieces vesk_core fmt::fmt)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/editor/editor_test.cpp)

# The editor's tests run on the recording back end with the core's tree and queue fixtures.
function(veskapp_editor_tests_ready)
  if(TARGET veskapp_tests)
    target_link_libraries(veskapp_tests PRIVATE vesk_testing)
    target_include_directories(veskapp_tests PRIVATE ${PROJECT_SOURCE_DIR}/vesk-core/tests)
  endif()
endfunction()
cmake_language(DEFER CALL veskapp_editor_tests_ready)
