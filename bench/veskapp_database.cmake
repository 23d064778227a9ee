if(TARGET veskapp)
  find_package(SQLite3 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  vesk_benchmark(veskapp_database_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_database_bench.cpp
    DEPS veskapp SQLite::SQLite3 nlohmann_json::nlohmann_json)
endif()
