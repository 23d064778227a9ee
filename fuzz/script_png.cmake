# The automation runner's PNG reader, its inflater and base64: arbitrary files, streams and
# texts are refused with a message or read consistently.
vesk_fuzz_target(png_read_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_read_fuzz.cpp
  DEPS vesk_script)
vesk_fuzz_target(png_inflate_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_inflate_fuzz.cpp
  DEPS vesk_script)
vesk_fuzz_target(base64_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/base64_fuzz.cpp
  DEPS vesk_script)
