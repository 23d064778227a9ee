vesk_fuzz_target(ftl_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ftl_parse_fuzz.cpp
  DEPS vesk_localization)
