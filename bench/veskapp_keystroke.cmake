# One character typed into the planner's title field on the GTK back end, with 1,000 and
# 100,000 tasks, in a database file and in memory; and fifty switches of the planner's window
# between one column and columns over 2,000 tasks. Release build, on a display:
#   scripts/with-display build/release/bench/veskapp_keystroke_bench
if(TARGET veskapp AND TARGET vesk AND TARGET vesk_toolkit_gtk_testing)
  vesk_benchmark(veskapp_keystroke_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_keystroke_bench.cpp
    DEPS veskapp vesk vesk_toolkit_gtk vesk_toolkit_gtk_testing)
endif()
