vesk_benchmark(reactive_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reactive_propagation.cpp
  DEPS vesk_reactive)
