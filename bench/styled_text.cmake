# Styled text: the Markdown block parser on a generated 1 MB document (a full parse, an edit at
# its end, and md4c parsing the same text for comparison), the inline parser, and the rich-text
# codecs.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(MD4C QUIET IMPORTED_TARGET md4c)
endif()
if(TARGET PkgConfig::MD4C)
  vesk_benchmark(styled_text_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/styled_text_bench.cpp
    DEPS vesk_spec PkgConfig::MD4C)
else()
  message(STATUS "md4c not found: styled_text_bench is not built")
endif()
