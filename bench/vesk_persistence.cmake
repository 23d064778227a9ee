if(TARGET vesk_persistence)
  find_package(SQLite3 REQUIRED)
endif()
vesk_benchmark(vesk_persistence_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vesk_persistence_bench.cpp
  DEPS vesk_persistence SQLite::SQLite3)
