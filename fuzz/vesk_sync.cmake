vesk_fuzz_target(sync_transaction_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_transaction_fuzz.cpp
  DEPS vesk_sync)
vesk_fuzz_target(sync_change_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_change_fuzz.cpp
  DEPS vesk_sync)
vesk_fuzz_target(sync_names_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_names_fuzz.cpp
  DEPS vesk_sync)
vesk_fuzz_target(sync_canonical_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_canonical_fuzz.cpp
  DEPS vesk_sync)
vesk_fuzz_target(sync_file_component_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_file_component_fuzz.cpp
  DEPS vesk_sync)
vesk_fuzz_target(sync_package_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_package_fuzz.cpp
  DEPS vesk_sync)
vesk_fuzz_target(sync_pin_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_pin_fuzz.cpp
  DEPS vesk_sync)
