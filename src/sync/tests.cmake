# The planner's synchronisation against lighttpd's WebDAV over HTTPS on loopback, and against
# Apache's mod_dav.
vesk_tests(veskapp NAME veskapp_sync_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/sync/lighttpd_test.cpp
  DEPS vesk_testing_lighttpd vesk_testing_apache
  LABELS integration)
