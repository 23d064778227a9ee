vesk_benchmark(vesk_pieces_selector_bench
  SOURCES vesk_pieces_selector_bench.cpp
  DEPS vesk_pieces vesk_testing fmt::fmt)
