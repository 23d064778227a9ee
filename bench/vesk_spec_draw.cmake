# Drawing vocabulary: colour parsing, animation sampling and drawing-list encoding.
vesk_benchmark(vesk_spec_draw_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_spec_draw_bench.cpp
  DEPS vesk_spec vesk_geometry)
