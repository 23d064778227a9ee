# The planner's database: the SQLite tables, transactions, receipts and servers, and the read-ahead
# of the planner file at start.
list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cpp)
list(APPEND VESKAPP_DEPS vesk_persistence vesk_core vesk_log vesk_async)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/database/database_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/database/damaged_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/database/read_ahead_test.cpp)

# The damaged-file tests hash files with the sync library's digest; set once the test binary
# exists.
function(veskapp_database_targets_ready)
  if(TARGET veskapp_tests)
    target_link_libraries(veskapp_tests PRIVATE vesk_sync)
  endif()
endfunction()
cmake_language(DEFER CALL veskapp_database_targets_ready)
