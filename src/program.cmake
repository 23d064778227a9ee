# The tarnwick program: the planner's window options and root piece handed to the launcher.
add_executable(tarnwick ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tarnwick PRIVATE veskapp vesk vesk_warnings)

# libcrypto is loaded at its first call (a hash, random bytes, a certificate check, the first
# request) through the stand-ins of vesk_platform_crypto, not with the program: nothing before the
# first frame needs it. Their definitions take the place of libcrypto's, which the libraries bring
# to the link and --as-needed then leaves out of the program's needed libraries.
target_link_libraries(tarnwick PRIVATE vesk_platform_crypto)
# Likewise libidn2, libpsl (and the libunistring they bring), libuuid, libwslay and libyaml
# through the stand-ins of vesk_platform_first_use.
target_link_libraries(tarnwick PRIVATE vesk_platform_first_use)
target_link_options(tarnwick PRIVATE "-Wl,--as-needed")

# The release program is linked by lld with the functions it runs before its first frame laid out
# together (their names in tarnwick.order, written by bench/veskapp_start_order.py), and after
# them those a sync with a server runs (tarnwick-sync.order, written by
# bench/veskapp_sync_order.py): the code of the start then fills a few megabytes of pages less
# than when it lies spread over the whole program, and an exchange's few hundred functions a few
# dozen pages. Names the build no longer has are ignored. `veskapp_link_as_program` links a
# benchmark of that code the same way, so that it times the layout the program has.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VESK_TARNWICK_LLD_LINKS)
set(tarnwick_order_parts ${CMAKE_CURRENT_LIST_DIR}/tarnwick.order
                         ${CMAKE_CURRENT_LIST_DIR}/tarnwick-sync.order)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tarnwick_order_parts})
set(tarnwick_order_text "")
foreach(part IN LISTS tarnwick_order_parts)
  file(READ ${part} part_text)
  string(APPEND tarnwick_order_text "${part_text}")
endforeach()
set(VESKAPP_PROGRAM_ORDER ${CMAKE_BINARY_DIR}/tarnwick.order CACHE INTERNAL
    "the program's function order for the linker")
file(CONFIGURE OUTPUT ${VESKAPP_PROGRAM_ORDER} CONTENT "${tarnwick_order_text}" @ONLY)

function(veskapp_link_as_program target)
  if(VESK_TARNWICK_LLD_LINKS)
    target_link_options(${target} PRIVATE
      "$<$<CONFIG:Release>:-fuse-ld=lld;-Wl,--symbol-ordering-file=${VESKAPP_PROGRAM_ORDER};-Wl,--no-warn-symbol-ordering>")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VESKAPP_PROGRAM_ORDER})
  endif()
endfunction()
veskapp_link_as_program(tarnwick)

# Its desktop entry, metainfo and icon, and the install rules.
include(${CMAKE_CURRENT_LIST_DIR}/resources/desktop/desktop.cmake)
