# Automation request lines: reading never fails unsafely, and decoded steps re-encode and decode
# to the same step.
vesk_fuzz_target(script_request_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_request_fuzz.cpp
  DEPS vesk_script_protocol)
