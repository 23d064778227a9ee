# Image decoding through the drawing engine (gdk-pixbuf) on arbitrary bytes.
vesk_fuzz_target(image_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_decode_fuzz.cpp
  DEPS vesk_platform_drawing)
