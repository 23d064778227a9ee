# The value codec is compiled in directly so that the target needs nothing of the reactive
# runtime (which the fuzz preset's compiler cannot build).
vesk_fuzz_target(preferences_text_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/preferences_text_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/vesk-part-preferences/src/typed/pref_value.cpp
  DEPS vesk_platform_preferences)
if(TARGET preferences_text_fuzz)
  target_include_directories(preferences_text_fuzz PRIVATE
    ${PROJECT_SOURCE_DIR}/vesk-part-preferences/include)
endif()
