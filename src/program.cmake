# The tarnwick program: the planner's window options and root piece handed to the launcher.
add_executable(tarnwick ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tarnwick PRIVATE veskapp vesk vesk_warnings)
