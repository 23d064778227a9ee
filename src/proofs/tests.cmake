# Two tarnwick programs synchronising through lighttpd's WebDAV, and through Apache's mod_dav,
# over HTTPS end to end, typing through XTest: the binary runs under scripts/with-keyring (a
# private D-Bus session bus and Secret Service of its own) and starts its own X servers, so it
# keeps GoogleTest's own entry, which leaves the bus address alone.
if(VESK_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/../program.cmake)
  find_package(SQLite3 REQUIRED)
  add_executable(veskapp_proofs_integration_tests
    ${CMAKE_CURRENT_LIST_DIR}/../tests/proofs/two_planners_sync_test.cpp)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VESKAPP_PROOFS_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(veskapp_proofs_integration_tests PRIVATE vesk_testing_lighttpd
    vesk_testing_apache vesk_script_protocol vesk_script_testing vesk_testing vesk_warnings
    GTest::gtest GTest::gtest_main vesk_test_skips fmt::fmt SQLite::SQLite3 PkgConfig::VESKAPP_PROOFS_X11)
  add_dependencies(veskapp_proofs_integration_tests tarnwick)
  target_compile_definitions(veskapp_proofs_integration_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
  add_test(NAME veskapp_proofs.integration
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring
            $<TARGET_FILE:veskapp_proofs_integration_tests>)
  math(EXPR veskapp_proofs_timeout "300 * ${VESK_TEST_TIMEOUT_SCALE}")
  # A high COST starts these long tests first in a run without timing history (a clean clone),
  # so that none is left running alone at the end.
  set_tests_properties(veskapp_proofs.integration PROPERTIES
    LABELS "veskapp;integration" TIMEOUT ${veskapp_proofs_timeout} COST 100)

  # Planners whose data folders are on loop-mounted disk images cloned whole (root only; the
  # tests skip elsewhere), through Apache's mod_dav behind gates the test opens and closes.
  add_executable(veskapp_cloned_disk_integration_tests
    ${CMAKE_CURRENT_LIST_DIR}/../tests/proofs/cloned_disk_test.cpp)
  pkg_check_modules(VESKAPP_PROOFS_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(veskapp_cloned_disk_integration_tests PRIVATE vesk_testing_lighttpd
    vesk_testing_apache vesk_script_protocol vesk_script_testing vesk_testing vesk_warnings
    GTest::gtest GTest::gtest_main vesk_test_skips fmt::fmt SQLite::SQLite3 PkgConfig::VESKAPP_PROOFS_X11
    PkgConfig::VESKAPP_PROOFS_SECRET)
  add_dependencies(veskapp_cloned_disk_integration_tests tarnwick)
  target_compile_definitions(veskapp_cloned_disk_integration_tests PRIVATE
    "TARNWICK_PROGRAM=\"$<TARGET_FILE:tarnwick>\"")
  add_test(NAME veskapp_cloned_disk.integration
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring
            $<TARGET_FILE:veskapp_cloned_disk_integration_tests>)
  math(EXPR veskapp_cloned_disk_timeout "600 * ${VESK_TEST_TIMEOUT_SCALE}")
  set_tests_properties(veskapp_cloned_disk.integration PROPERTIES
    LABELS "veskapp;integration" TIMEOUT ${veskapp_cloned_disk_timeout} COST 100)
endif()
