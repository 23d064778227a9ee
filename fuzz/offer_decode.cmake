# Transfer offers read from the pasteboard: decoding arbitrary bytes never fails unsafely, what
# decodes encodes back to the same bytes, and file lists in offers decode to sound paths.
vesk_fuzz_target(offer_decode
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/offer_decode.cpp
  DEPS vesk_spec)
