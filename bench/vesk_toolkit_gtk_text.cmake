# A key typed into a long note of a text area that checks spelling and grammar. Runs on a display:
#   scripts/with-display build/release/bench/vesk_toolkit_gtk_text_bench
vesk_benchmark(vesk_toolkit_gtk_text_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_toolkit_gtk_text_bench.cpp
  DEPS vesk_toolkit_gtk vesk_toolkit_gtk_testing)
if(TARGET vesk_toolkit_gtk_text_bench)
  target_include_directories(vesk_toolkit_gtk_text_bench PRIVATE
    ${PROJECT_SOURCE_DIR}/vesk-toolkit-gtk/src)
  # The back end's own headers include the framework's core headers.
  target_link_libraries(vesk_toolkit_gtk_text_bench PRIVATE vesk_core)
endif()
