# The planner's document model: items as mergeable field registers, their JSON form, field
# schema and view membership.
find_package(ICU REQUIRED COMPONENTS uc)
find_package(nlohmann_json REQUIRED)

list(APPEND VESKAPP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_actor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tag_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views.cpp)
list(APPEND VESKAPP_DEPS vesk_spec ICU::uc nlohmann_json::nlohmann_json)
list(APPEND VESKAPP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/flat_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/json_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/schema_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/views_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/history_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/model/shared_actor_test.cpp)
