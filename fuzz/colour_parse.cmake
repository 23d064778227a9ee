# Colour texts and decimal numbers: parsing never fails unsafely, and what is read writes back
# and reads again to the same value.
vesk_fuzz_target(colour_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/colour_parse_fuzz.cpp
  DEPS vesk_geometry)
