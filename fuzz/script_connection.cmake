# Bytes sent to one connection of the script server (with a stand-in step runner): one reply per
# line, the limits on wrong tokens hold, and every reply is one JSON object.
vesk_fuzz_target(script_connection_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_connection_fuzz.cpp
  DEPS vesk_script)
