# Server accounts: connecting (form checks, the collection probe, the app password in the
# keychain, the server row), disconnecting, and the servers page. Its element ids are declared in
# a library of their own that the planner library links, so that every binary keeps them.
add_library(veskapp_accounts_ids STATIC)
target_include_directories(veskapp_accounts_ids PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(veskapp_accounts_ids PUBLIC vesk_core PRIVATE vesk_warnings)
vesk_element_ids(veskapp_accounts_ids PACKAGE "tarnwick" VERSION "1.0.2"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/element_ids.cpp)

list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page.cpp)
list(APPEND VESKAPP_DEPS veskapp_accounts_ids vesk_pieces vesk_core vesk_part_keychain vesk_log)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/accounts/page_test.cpp)
