# The planner's scene: the reactive state of the open planner, its field bindings, change feed
# and the incrementally kept list of the current view.
list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp)
list(APPEND VESKAPP_DEPS vesk_reactive vesk_spec vesk_geometry vesk_part_keychain
  vesk_localization_ui vesk_localization)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/scene/index_order_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/scene/scene_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/scene/visible_property_test.cpp)
