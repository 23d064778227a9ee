# Cairo is asked for again here: the drawing library's imported target belongs to its folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESK_BENCH_CAIRO IMPORTED_TARGET cairo)
if(TARGET PkgConfig::VESK_BENCH_CAIRO)
  vesk_benchmark(vesk_platform_drawing_bench
    SOURCES vesk_platform_drawing_bench.cpp
    DEPS vesk_platform_drawing vesk_pieces PkgConfig::VESK_BENCH_CAIRO)
endif()
