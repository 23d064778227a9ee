vesk_benchmark(vesk_part_http_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_part_http_bench.cpp
  DEPS vesk_part_http vesk_testing_lighttpd)
