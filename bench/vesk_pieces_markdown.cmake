# The Markdown block: updating its rows after an edit at the end of a generated 1 MB document,
# against md4c parsing the whole text in the same run.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(MD4C QUIET IMPORTED_TARGET md4c)
endif()
if(TARGET PkgConfig::MD4C)
  vesk_benchmark(vesk_pieces_markdown_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_pieces_markdown_bench.cpp
    DEPS vesk_pieces vesk_testing PkgConfig::MD4C)
else()
  message(STATUS "md4c not found: vesk_pieces_markdown_bench is not built")
endif()
