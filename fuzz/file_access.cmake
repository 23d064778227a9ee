# Bookmark data read back from stored files, and the texts file dialogs report.
vesk_fuzz_target(bookmark_resolve_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bookmark_resolve_fuzz.cpp
  DEPS vesk_pieces vesk_platform_file_access)
vesk_fuzz_target(file_url_path_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/file_url_path_fuzz.cpp
  DEPS vesk_pieces)
