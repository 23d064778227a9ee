# Cold start of the tarnwick program against a bare GTK 4 list of 10,000 labels. Release build,
# on a display: scripts/with-display build/release/bench/veskapp_start_bench
if(TARGET veskapp AND TARGET tarnwick)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VESKAPP_START_GTK4 REQUIRED IMPORTED_TARGET gtk4)
  add_executable(veskapp_start_peer ${CMAKE_CURRENT_LIST_DIR}/veskapp_start_peer.cpp)
  target_link_libraries(veskapp_start_peer PRIVATE PkgConfig::VESKAPP_START_GTK4 vesk_warnings)
  vesk_benchmark(veskapp_start_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/veskapp_start_bench.cpp
    DEPS veskapp)
  if(TARGET veskapp_start_bench)
    add_dependencies(veskapp_start_bench tarnwick veskapp_start_peer)
    target_compile_definitions(veskapp_start_bench PRIVATE
      VESKAPP_TARNWICK_PATH="$<TARGET_FILE:tarnwick>"
      VESKAPP_START_PEER_PATH="$<TARGET_FILE:veskapp_start_peer>")
  endif()
endif()
