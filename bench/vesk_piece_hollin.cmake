if(TARGET vesk_piece_hollin)
  find_package(nlohmann_json REQUIRED)
endif()
vesk_benchmark(vesk_piece_hollin_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vesk_piece_hollin_bench.cpp
  DEPS vesk_piece_hollin nlohmann_json::nlohmann_json fmt::fmt)
