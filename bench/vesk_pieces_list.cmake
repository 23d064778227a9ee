vesk_benchmark(vesk_pieces_list_bench
  SOURCES vesk_pieces_list_bench.cpp
  DEPS vesk_pieces vesk_testing)
