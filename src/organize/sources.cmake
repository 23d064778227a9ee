# The organize page: creating, renaming, colouring, grouping, trashing and restoring lists and
# groups. Its element ids are declared in a library of their own that the planner library links.
include(${CMAKE_CURRENT_LIST_DIR}/../resources/resources.cmake)

add_library(veskapp_organize_ids STATIC)
target_include_directories(veskapp_organize_ids PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(veskapp_organize_ids PUBLIC vesk_core PRIVATE vesk_warnings)
vesk_element_ids(veskapp_organize_ids PACKAGE "tarnwick" VERSION "1.0.2"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/element_ids.cpp)

list(APPEND VESKAPP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/organize.cpp)
list(APPEND VESKAPP_DEPS veskapp_organize_ids vesk_pieces vesk_core)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/organize/organize_test.cpp)
