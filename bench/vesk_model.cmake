vesk_benchmark(vesk_model_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vesk_model_bench.cpp
  DEPS vesk_model)
