vesk_benchmark(vesk_pieces_bench
  SOURCES vesk_pieces_bench.cpp
  DEPS vesk_pieces)
