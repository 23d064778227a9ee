# One pixel of a screenshot through the automation runner's PNG reader, against libpng decoding
# the whole file.
find_package(PNG REQUIRED)
vesk_benchmark(vesk_script_png_bench
  SOURCES vesk_script_png_bench.cpp
  DEPS vesk_script PNG::PNG)
