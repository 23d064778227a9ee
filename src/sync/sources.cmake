# The planner's synchronisation: the exchange of the planner's folder with each WebDAV server,
# and the account helpers it needs (keychain key, store, failure texts).
list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accounts.cpp)
list(APPEND VESKAPP_DEPS vesk_sync vesk_sync_webdav vesk_webdav vesk_part_keychain vesk_async)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/sync/exchange_test.cpp)
