# Web links found in texts of any bytes, and the walk over launch arguments.
vesk_fuzz_target(web_link_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/web_link_fuzz.cpp
  DEPS vesk_core)
vesk_fuzz_target(launch_args_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/launch_args_fuzz.cpp
  DEPS vesk_core)
