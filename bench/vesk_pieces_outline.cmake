vesk_benchmark(vesk_pieces_outline_bench
  SOURCES vesk_pieces_outline_bench.cpp
  DEPS vesk_pieces vesk_testing)
