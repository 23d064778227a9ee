# Lines of the remembered window frames file: any bytes are parsed safely, and a record written
# back reads as the same record.
vesk_fuzz_target(window_frames_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_frames_fuzz.cpp
  DEPS vesk_core)
