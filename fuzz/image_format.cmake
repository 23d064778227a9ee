# Image format sniffing and header-only size reading on arbitrary bytes.
vesk_fuzz_target(image_format SOURCES image_format.cpp DEPS vesk_spec)
if(VESK_BUILD_FUZZ AND TARGET image_format)
  # Instrument the library code under test too, so coverage guides the fuzzer and the
  # sanitizers see its reads.
  target_compile_options(vesk_spec PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
