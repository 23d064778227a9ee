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

# The tests run on the recording back end with the core's tree and queue fixtures.
function(veskapp_navigation_tests_ready)
  if(TARGET veskapp_tests)
    target_link_libraries(veskapp_tests PRIVATE vesk_testing)
    target_include_directories(veskapp_tests PRIVATE ${PROJECT_SOURCE_DIR}/vesk-core/tests)
  endif()
endfunction()
cmake_language(DEFER CALL veskapp_navigation_tests_ready)
