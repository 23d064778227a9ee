if(TARGET veskapp)
  find_package(nlohmann_json REQUIRED)
endif()
vesk_benchmark(veskapp_model_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_model_bench.cpp
  DEPS veskapp nlohmann_json::nlohmann_json)
