# Locale tags from the environment: the direction is always decided, the same way every time.
vesk_fuzz_target(locale_direction_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/locale_direction_fuzz.cpp
  DEPS vesk_core)
