if(TARGET veskapp)
  vesk_benchmark(veskapp_sidebar_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_sidebar_bench.cpp
    DEPS veskapp)
endif()
