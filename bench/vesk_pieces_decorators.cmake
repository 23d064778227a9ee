vesk_benchmark(vesk_pieces_decorators_bench
  SOURCES vesk_pieces_decorators_bench.cpp
  DEPS vesk_pieces vesk_testing)
