if(TARGET veskapp)
  vesk_benchmark(veskapp_middle_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_middle_bench.cpp
    DEPS veskapp vesk_testing)
  if(TARGET veskapp_middle_bench)
    # The core's test main queue stands in for the back end's.
    target_include_directories(veskapp_middle_bench PRIVATE ${PROJECT_SOURCE_DIR}/vesk-core/tests)
  endif()
endif()
