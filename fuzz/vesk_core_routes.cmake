# Route strings of any bytes: reading never fails, gives valid text and writes back the same.
vesk_fuzz_target(route_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/route_parse_fuzz.cpp
  DEPS vesk_core vesk_process)
