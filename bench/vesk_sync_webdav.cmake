# The benchmark defines its own main (it prints the ratio after the runs), which takes the place
# of the one benchmark_main would give.
find_package(CURL)
if(CURL_FOUND)
  vesk_benchmark(vesk_sync_webdav_bench
    SOURCES vesk_sync_webdav_bench.cpp
    DEPS vesk_sync_webdav vesk_testing_lighttpd CURL::libcurl)
endif()
