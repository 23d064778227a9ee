vesk_fuzz_target(hollin_feed_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hollin_feed_parse_fuzz.cpp
  DEPS vesk_piece_hollin)
