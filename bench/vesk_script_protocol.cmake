# Reading automation request lines, against the JSON library's own parse of the same lines.
find_package(nlohmann_json REQUIRED)
vesk_benchmark(vesk_script_protocol_bench
  SOURCES vesk_script_protocol_bench.cpp
  DEPS vesk_script_protocol nlohmann_json::nlohmann_json)

# Reading a 5,000-step script document, against libyaml's bare event loop over the same text.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESK_BENCH_LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
vesk_benchmark(vesk_script_protocol_format_bench
  SOURCES vesk_script_protocol_format_bench.cpp
  DEPS vesk_script_protocol PkgConfig::VESK_BENCH_LIBYAML)
