# The family catalogue text of installed fonts: parsing accepts any bytes, keeps its invariants,
# and what it reads writes back and reads again to the same families.
vesk_fuzz_target(font_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/font_list.cpp DEPS vesk_spec)
