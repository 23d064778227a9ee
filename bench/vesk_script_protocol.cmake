# Reading automation request lines, against the JSON library's own parse of the same lines.
find_package(nlohmann_json REQUIRED)
vesk_benchmark(vesk_script_protocol_bench
  SOURCES vesk_script_protocol_bench.cpp
  DEPS vesk_script_protocol nlohmann_json::nlohmann_json)
