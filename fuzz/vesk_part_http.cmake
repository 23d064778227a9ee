vesk_fuzz_target(url_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/url_parse_fuzz.cpp
  DEPS vesk_part_http)
vesk_fuzz_target(set_cookie_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/set_cookie_fuzz.cpp
  DEPS vesk_part_http)
vesk_fuzz_target(challenge_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/challenge_parse_fuzz.cpp
  DEPS vesk_part_http)
vesk_fuzz_target(certificate_walk_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/certificate_walk_fuzz.cpp
  DEPS vesk_part_http)
vesk_fuzz_target(websocket_frames_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/websocket_frames_fuzz.cpp
  DEPS vesk_part_http)
