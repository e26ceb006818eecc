# ZQData stream bytes as the display resources, every picture decoded.
duz_fuzz_target(display_resources SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/display_resources.cpp LINK duzudora_video)
if(TARGET fuzz_display_resources)
  # The device's captions start fontconfig, whose caches live until the end.
  target_sources(fuzz_display_resources PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
endif()
