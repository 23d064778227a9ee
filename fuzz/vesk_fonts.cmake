vesk_fuzz_target(font_names_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/font_names_fuzz.cpp
  DEPS vesk_fonts vesk_process)
