if(TARGET vesk_sync)
  find_package(SQLite3 REQUIRED)
  find_package(OpenSSL REQUIRED)
endif()
vesk_benchmark(vesk_sync_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vesk_sync_bench.cpp
  DEPS vesk_sync vesk_persistence SQLite::SQLite3 OpenSSL::Crypto fmt::fmt)
