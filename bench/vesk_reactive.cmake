vesk_benchmark(reactive_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reactive_propagation.cpp
  DEPS vesk_reactive)

# The five propagation shapes compared with the JavaScript peer (reactive_vs_peer.sh). A plain
# program with its own counting allocator, not a Google Benchmark.
if(TARGET vesk_reactive)
  add_executable(reactive_shapes ${CMAKE_CURRENT_LIST_DIR}/reactive_shapes.cpp)
  target_link_libraries(reactive_shapes PRIVATE vesk_reactive vesk_warnings)
endif()
