vesk_fuzz_target(planner_document_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/planner_document_fuzz.cpp
  DEPS veskapp)
