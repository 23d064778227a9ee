# Rich-text readers and the incremental Markdown parser: any input reads without failing into
# valid styled text whose written form reads back stably, and incremental Markdown updates give
# what a fresh parse gives.
foreach(target styled_rtf_fuzz styled_html_fuzz styled_markdown_fuzz markdown_update_fuzz)
  vesk_fuzz_target(${target}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp
    DEPS vesk_spec)
endforeach()
