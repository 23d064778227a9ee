# Script documents (read, write, read again) and element-id resolution.
vesk_fuzz_target(script_yaml_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_yaml_fuzz.cpp
  DEPS vesk_script_protocol)
vesk_fuzz_target(id_resolve_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/id_resolve_fuzz.cpp
  DEPS vesk_script_protocol)
