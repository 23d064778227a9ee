# Server accounts against lighttpd's WebDAV and Apache's with Digest sign-in, over HTTPS with a
# real keyring: the whole binary runs under scripts/with-keyring (a private D-Bus session bus and Secret Service of its own, in a
# temporary home), so it keeps GoogleTest's own entry, which leaves the bus address alone.
if(VESK_BUILD_TESTS)
  add_executable(veskapp_accounts_integration_tests
    ${CMAKE_CURRENT_LIST_DIR}/../tests/accounts/lighttpd_accounts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/accounts/apache_digest_accounts_test.cpp)
  target_link_libraries(veskapp_accounts_integration_tests PRIVATE veskapp vesk_testing
    vesk_testing_lighttpd vesk_testing_apache vesk_warnings GTest::gtest GTest::gmock GTest::gtest_main vesk_test_skips fmt::fmt)
  target_include_directories(veskapp_accounts_integration_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/vesk-core/tests)
  target_compile_options(veskapp_accounts_integration_tests PRIVATE -pthread)
  add_test(NAME veskapp_accounts.integration
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring
            $<TARGET_FILE:veskapp_accounts_integration_tests>)
  math(EXPR veskapp_accounts_timeout "300 * ${VESK_TEST_TIMEOUT_SCALE}")
  set_tests_properties(veskapp_accounts.integration PROPERTIES
    LABELS "veskapp;integration" TIMEOUT ${veskapp_accounts_timeout})
endif()
