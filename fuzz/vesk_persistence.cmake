vesk_fuzz_target(sql_literal_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sql_literal_fuzz.cpp
  DEPS vesk_persistence)

vesk_fuzz_target(fts_search_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fts_search_fuzz.cpp
  DEPS vesk_persistence)
