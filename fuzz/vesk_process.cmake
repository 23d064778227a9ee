vesk_fuzz_target(folder_name_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/folder_name_fuzz.cpp
  DEPS vesk_process)
