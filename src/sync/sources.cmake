# The planner's synchronisation: the exchange of the planner's folder with each WebDAV server,
# the synchronisation task over every configured server, and the account helpers it needs
# (keychain key, typed password, store, failure texts).
list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synchronise.cpp)
list(APPEND VESKAPP_DEPS vesk_sync vesk_sync_webdav vesk_webdav vesk_part_keychain vesk_part_http
  vesk_async vesk_core vesk_log)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/sync/convergence_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/sync/exchange_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/sync/full_disk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/sync/synchronise_test.cpp)
