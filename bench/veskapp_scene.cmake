if(TARGET veskapp)
  find_package(SQLite3 REQUIRED)
  vesk_benchmark(veskapp_scene_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_scene_bench.cpp
    DEPS veskapp SQLite::SQLite3)
endif()
