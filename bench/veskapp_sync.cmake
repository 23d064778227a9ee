# The planner's first upload through its exchange against libcurl replaying the same requests,
# and into stock Apache against Apache with strong tags at once.
find_package(CURL)
if(TARGET veskapp AND CURL_FOUND)
  vesk_benchmark(veskapp_sync_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_sync_bench.cpp
    DEPS veskapp vesk_testing_lighttpd vesk_testing_apache CURL::libcurl)
  # Its code laid out as in the program.
  if(TARGET veskapp_sync_bench AND COMMAND veskapp_link_as_program)
    veskapp_link_as_program(veskapp_sync_bench)
  endif()
endif()
