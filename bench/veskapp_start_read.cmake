# The planner's read-ahead worker on a file of 10,000 tasks: reading, decoding, the scene's index
# and the sidebar's first counts, the work the window's first open waits for. Release build:
#   build/release/bench/veskapp_start_read_bench
if(TARGET veskapp)
  vesk_benchmark(veskapp_start_read_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_start_read_bench.cpp
    DEPS veskapp)
  if(TARGET veskapp_start_read_bench)
    target_include_directories(veskapp_start_read_bench PRIVATE ${PROJECT_SOURCE_DIR}/src/database)
  endif()
endif()
