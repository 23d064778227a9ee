vesk_fuzz_target(multistatus_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/multistatus_parse_fuzz.cpp
  DEPS vesk_webdav)
vesk_fuzz_target(endpoint_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/endpoint_parse_fuzz.cpp
  DEPS vesk_webdav)
