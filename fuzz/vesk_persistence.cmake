vesk_fuzz_target(sql_literal_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sql_literal_fuzz.cpp
  DEPS vesk_persistence)
