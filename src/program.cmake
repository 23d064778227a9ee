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
# together (their names in tarnwick.order, written by bench/veskapp_start_order.py): the code of
# the start then fills a few megabytes of pages less than when it lies spread over the whole
# program. Names the build no longer has are ignored.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VESK_TARNWICK_LLD_LINKS)
if(VESK_TARNWICK_LLD_LINKS)
  set(tarnwick_order ${CMAKE_CURRENT_LIST_DIR}/tarnwick.order)
  target_link_options(tarnwick PRIVATE
    "$<$<CONFIG:Release>:-fuse-ld=lld;-Wl,--symbol-ordering-file=${tarnwick_order};-Wl,--no-warn-symbol-ordering>")
  set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${tarnwick_order})
endif()

# Its desktop entry, metainfo and icon, and the install rules.
include(${CMAKE_CURRENT_LIST_DIR}/resources/desktop/desktop.cmake)
